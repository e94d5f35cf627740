# kb_register_test(target): a GoogleTest program in CTest, test by test.
# A cross-build's programs run under the emulator (Wine), where starting a
# process costs a good part of a second: there each program is one CTest
# test and runs all its cases in one go (its output names the failing ones).
function(kb_register_test target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "KB_TESTDATA=${PROJECT_SOURCE_DIR}/tests/data")
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "KB_TESTDATA=${PROJECT_SOURCE_DIR}/tests/data")
  endif()
endfunction()

# kb_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest program,
# registered with CTest test by test.
function(kb_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  kb_register_test(${T_NAME})
endfunction()

# kb_add_qt_test(NAME name SOURCES ... LIBS ...): a GoogleTest program with
# Qt widgets. The shared main creates the QApplication (offscreen unless
# QT_QPA_PLATFORM says otherwise; on Windows the system's own platform);
# tests are discovered before the run, never at build time.
function(kb_add_qt_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} $<TARGET_OBJECTS:kb_qt_test_main>)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock)
  kb_register_test(${T_NAME})
  kb_lock_wine_desktop(${T_NAME})
endfunction()

# kb_lock_wine_desktop(target): under Wine every program's windows share one
# desktop, where one test program activating its window takes the focus
# from another's modal popup, which then waits for ever: programs that make
# windows run one at a time there, with a shorter time limit.
function(kb_lock_wine_desktop target)
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${target} PROPERTIES RESOURCE_LOCK wine_desktop TIMEOUT 150)
  endif()
endfunction()

# kb_skip_under_wine(target "Suite.Case:Suite.Other*"): cases of a test
# program left out when it runs under Wine (a GoogleTest filter in its
# environment), because they rest on something Wine or Windows does
# differently; each call says why where it is made. Elsewhere they run.
function(kb_skip_under_wine target cases)
  if(CMAKE_CROSSCOMPILING)
    set_property(TEST ${target} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${cases}")
  endif()
endfunction()
