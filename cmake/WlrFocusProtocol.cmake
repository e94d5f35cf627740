# The wlroots foreign-toplevel protocol for the Wayland focus source: its
# definition comes from Debian's wlroots source package at configure time
# (scripts/fetch-wlr-protocol.sh), its client code from wayland-scanner.
# Without the Wayland client library, the scanner or the definition (an
# offline machine), kbplatform is built without that source and says so.
# Sets KB_WLR_FOCUS_SOURCES (empty when left out) and makes kb_wlr_protocol.
set(KB_WLR_FOCUS_SOURCES)
pkg_check_modules(KB_WAYLAND IMPORTED_TARGET wayland-client)
find_program(KB_WAYLAND_SCANNER wayland-scanner)
set(_kb_wlr_dir ${CMAKE_BINARY_DIR}/_deps/wlr-protocol)
set(_kb_wlr_xml ${_kb_wlr_dir}/wlr-foreign-toplevel-management-unstable-v1.xml)
if(NOT KB_WAYLAND_FOUND OR NOT KB_WAYLAND_SCANNER)
  message(WARNING "Building without the Wayland focus source: wayland-client or wayland-scanner is missing "
                  "(scripts/install-deps.sh installs libwayland-dev and libwayland-bin)")
  return()
endif()
if(NOT EXISTS ${_kb_wlr_xml})
  message(STATUS "Fetching the wlroots foreign-toplevel protocol into ${_kb_wlr_dir}")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-wlr-protocol.sh ${_kb_wlr_dir}
                  RESULT_VARIABLE _kb_wlr_result OUTPUT_QUIET ERROR_VARIABLE _kb_wlr_error)
  if(NOT _kb_wlr_result EQUAL 0 OR NOT EXISTS ${_kb_wlr_xml})
    message(WARNING "Building without the Wayland focus source: the wlroots source package could not be "
                    "fetched (offline?). Configure again once the machine is online.\n${_kb_wlr_error}")
    return()
  endif()
endif()
set(_kb_wlr_gen ${CMAKE_BINARY_DIR}/generated/wlr)
add_custom_command(
  OUTPUT ${_kb_wlr_gen}/wlr-foreign-toplevel-management-unstable-v1-client-protocol.h
         ${_kb_wlr_gen}/wlr-foreign-toplevel-management-unstable-v1-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_kb_wlr_gen}
  COMMAND ${KB_WAYLAND_SCANNER} client-header ${_kb_wlr_xml}
          ${_kb_wlr_gen}/wlr-foreign-toplevel-management-unstable-v1-client-protocol.h
  COMMAND ${KB_WAYLAND_SCANNER} private-code ${_kb_wlr_xml}
          ${_kb_wlr_gen}/wlr-foreign-toplevel-management-unstable-v1-protocol.c
  DEPENDS ${_kb_wlr_xml}
  COMMENT "Generating the wlroots foreign-toplevel protocol's client code")
# A library of its own, made in the folder that generates its code.
add_library(kb_wlr_protocol STATIC
  ${_kb_wlr_gen}/wlr-foreign-toplevel-management-unstable-v1-client-protocol.h
  ${_kb_wlr_gen}/wlr-foreign-toplevel-management-unstable-v1-protocol.c)
target_include_directories(kb_wlr_protocol PUBLIC ${_kb_wlr_gen})
target_link_libraries(kb_wlr_protocol PUBLIC PkgConfig::KB_WAYLAND)
set(KB_WLR_FOCUS_SOURCES linux/wlr_focus.cpp)
