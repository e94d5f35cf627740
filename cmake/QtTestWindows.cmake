# Qt's test library (QtTest) for the Windows cross-build. The Windows Qt
# (scripts/build-qt-windows.sh) is built without it, so the GUI tests' QTest
# and QSignalSpy come from the same Debian qt6-base source, compiled here as
# a small static library against that Qt. The script unpacks the library's
# sources into KB_QT_WINDOWS_DIR/kb-testlib-src; the headers the Qt build
# would generate (include forwarders, feature and export headers) are
# written into the build folder.
set(_kb_testlib_src ${KB_QT_WINDOWS_DIR}/kb-testlib-src)
if(NOT EXISTS ${_kb_testlib_src}/qtestcase.cpp)
  message(FATAL_ERROR "Qt's test library source is missing in ${_kb_testlib_src}: run scripts/build-qt-windows.sh")
endif()

set(_kb_testlib_inc ${KB_WINDEPS_DIR}/qttest/include)
set(_kb_testlib_dir ${_kb_testlib_inc}/QtTest)
file(MAKE_DIRECTORY ${_kb_testlib_dir}/private)
file(GLOB _kb_testlib_headers RELATIVE ${_kb_testlib_src} ${_kb_testlib_src}/*.h ${_kb_testlib_src}/3rdparty/*.h)
foreach(_h IN LISTS _kb_testlib_headers)
  get_filename_component(_name ${_h} NAME)
  if(_name MATCHES "_p\\.h$")
    set(_out ${_kb_testlib_dir}/private/${_name})
  else()
    set(_out ${_kb_testlib_dir}/${_name})
  endif()
  file(CONFIGURE OUTPUT ${_out} CONTENT "#include \"${_kb_testlib_src}/${_h}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${_kb_testlib_dir}/QTest CONTENT "#include \"qtest.h\"\n")
file(CONFIGURE OUTPUT ${_kb_testlib_dir}/QSignalSpy CONTENT "#include \"qsignalspy.h\"\n")
# Item model tester, valgrind and self-coverage are not needed by the tests.
file(CONFIGURE OUTPUT ${_kb_testlib_dir}/qttestlib-config.h CONTENT
  "#define QT_FEATURE_itemmodeltester -1\n#define QT_FEATURE_valgrind -1\n#define QT_FEATURE_testlib_selfcover -1\n")
file(CONFIGURE OUTPUT ${_kb_testlib_dir}/private/qttestlib-config_p.h CONTENT "\n")
file(CONFIGURE OUTPUT ${_kb_testlib_dir}/qttestexports.h CONTENT
  "#pragma once\n#define Q_TESTLIB_EXPORT\n#define QT_TESTLIB_REMOVED_SINCE(major, minor) 0\n")

add_library(kb_qt6test STATIC
  ${_kb_testlib_src}/qabstracttestlogger.cpp ${_kb_testlib_src}/qasciikey.cpp
  ${_kb_testlib_src}/qbenchmark.cpp ${_kb_testlib_src}/qbenchmarkevent.cpp
  ${_kb_testlib_src}/qbenchmarkmeasurement.cpp ${_kb_testlib_src}/qbenchmarkmetric.cpp
  ${_kb_testlib_src}/qbenchmarkperfevents.cpp ${_kb_testlib_src}/qcsvbenchmarklogger.cpp
  ${_kb_testlib_src}/qjunittestlogger.cpp ${_kb_testlib_src}/qplaintestlogger.cpp
  ${_kb_testlib_src}/qsignaldumper.cpp ${_kb_testlib_src}/qtaptestlogger.cpp
  ${_kb_testlib_src}/qteamcitylogger.cpp ${_kb_testlib_src}/qtestblacklist.cpp
  ${_kb_testlib_src}/qtestcase.cpp ${_kb_testlib_src}/qtestdata.cpp
  ${_kb_testlib_src}/qtestelement.cpp ${_kb_testlib_src}/qtestelementattribute.cpp
  ${_kb_testlib_src}/qtestjunitstreamer.cpp ${_kb_testlib_src}/qtestlog.cpp
  ${_kb_testlib_src}/qtestmouse.cpp ${_kb_testlib_src}/qtestresult.cpp
  ${_kb_testlib_src}/qtesttable.cpp ${_kb_testlib_src}/qxmltestlogger.cpp
  # Its moc output is part of the library.
  ${_kb_testlib_src}/qtesteventloop.h)
target_include_directories(kb_qt6test SYSTEM PUBLIC ${_kb_testlib_inc} ${_kb_testlib_dir} PRIVATE ${_kb_testlib_src})
target_compile_definitions(kb_qt6test PUBLIC QT_TESTLIB_LIB
  PRIVATE QT_BUILD_TESTLIB_LIB QT_USE_QSTRINGBUILDER QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_DATASTREAM QT_NO_FOREACH
          QT_NO_MESSAGELOGCONTEXT)
target_link_libraries(kb_qt6test PUBLIC Qt6::Core PRIVATE Qt6::CorePrivate)
target_compile_options(kb_qt6test PRIVATE -w)
# Two of its sources include their moc output; the event loop header has its own.
set_target_properties(kb_qt6test PROPERTIES AUTOMOC ON)
add_library(Qt6::Test ALIAS kb_qt6test)
