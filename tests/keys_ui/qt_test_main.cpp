/*
 * Runs every test in the program inside one QApplication, after first giving Qt an environment it
 * can start in without a display.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdlib>

int main(int argc, char** argv) {
  // No display server on the test machines; a set QT_QPA_PLATFORM wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QString dir = QDir::tempPath() + QStringLiteral("/kb-test-runtime");
    QDir().mkpath(dir);
    // Qt expects its runtime directory to be owner-only (0700) and warns otherwise.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.toUtf8());
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
