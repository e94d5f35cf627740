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
endfunction()
