# kb_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest program,
# registered with CTest test by test.
function(kb_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KB_TESTDATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# kb_add_qt_test(NAME name SOURCES ... LIBS ...): a GoogleTest program with
# Qt widgets. The shared main creates the QApplication (offscreen unless
# QT_QPA_PLATFORM says otherwise); tests are discovered before the run,
# never at build time.
function(kb_add_qt_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} $<TARGET_OBJECTS:kb_qt_test_main>)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KB_TESTDATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
