# Dependencies of the Windows cross-build. Debian ships its libraries for
# Linux only, so the ones the engine needs are built here from Debian's
# sources, into the build folder:
#   pugixml     from Debian's source package (scripts/fetch-pugixml-source.sh),
#   GoogleTest  from /usr/src/googletest (package googletest),
#   nlohmann    Debian's headers, reached through a folder of their own so
#               that /usr/include (the Linux headers) never joins the
#               include path;
#   Qt          Debian's qt6-base source built by scripts/build-qt-windows.sh
#               into a cache that build/qt-windows points at, with the host's
#               Qt tools of the same version (for the GUI).
set(KB_WINDEPS_DIR ${CMAKE_BINARY_DIR}/_deps)

if(NOT EXISTS ${KB_WINDEPS_DIR}/pugixml/src/pugixml.cpp)
  message(STATUS "Fetching pugixml's source package into ${KB_WINDEPS_DIR}")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-pugixml-source.sh ${KB_WINDEPS_DIR}
                  RESULT_VARIABLE _kb_fetch)
  if(NOT _kb_fetch EQUAL 0)
    message(FATAL_ERROR "Could not fetch pugixml's source (scripts/fetch-pugixml-source.sh)")
  endif()
endif()
add_library(kb_pugixml STATIC ${KB_WINDEPS_DIR}/pugixml/src/pugixml.cpp)
target_include_directories(kb_pugixml SYSTEM PUBLIC ${KB_WINDEPS_DIR}/pugixml/src)
target_compile_options(kb_pugixml PRIVATE -w)
add_library(pugixml::pugixml ALIAS kb_pugixml)

if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp is missing: install nlohmann-json3-dev")
endif()
file(MAKE_DIRECTORY ${KB_WINDEPS_DIR}/include)
file(CREATE_LINK /usr/include/nlohmann ${KB_WINDEPS_DIR}/include/nlohmann SYMBOLIC)
add_library(kb_nlohmann_json INTERFACE)
target_include_directories(kb_nlohmann_json SYSTEM INTERFACE ${KB_WINDEPS_DIR}/include)
add_library(nlohmann_json::nlohmann_json ALIAS kb_nlohmann_json)

if(KB_BUILD_TESTS)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "/usr/src/googletest is missing: install googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  # Not ours to hold to our warning flags.
  add_subdirectory(/usr/src/googletest ${KB_WINDEPS_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(_t gtest gtest_main gmock gmock_main)
    target_compile_options(${_t} PRIVATE -w)
  endforeach()
endif()

if(KB_BUILD_GUI)
  set(KB_QT_WINDOWS_DIR ${PROJECT_SOURCE_DIR}/build/qt-windows CACHE PATH "The Windows Qt (scripts/build-qt-windows.sh)")
  if(NOT EXISTS ${KB_QT_WINDOWS_DIR}/lib/cmake/Qt6/Qt6Config.cmake)
    message(FATAL_ERROR "No Windows Qt in ${KB_QT_WINDOWS_DIR}: run scripts/build-qt-windows.sh "
                        "(or configure with KB_BUILD_GUI=OFF)")
  endif()
  # The toolchain looks for packages only under its root paths.
  list(APPEND CMAKE_FIND_ROOT_PATH ${KB_QT_WINDOWS_DIR})
  set(QT_HOST_PATH /usr CACHE PATH "The host's Qt tools (moc, rcc, uic) of the same version")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()
