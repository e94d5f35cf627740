/*
 * Test entry point. Before QApplication is built, it picks the offscreen platform and, if none is
 * set, an owner-only runtime folder under the temp directory, so tests run without a display. It
 * then runs Google Test.
 */
#include <QApplication>
#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

// Declared in Qt's namespace so that Google Test finds it by argument-dependent lookup and prints
// QString values in failure messages.
QT_BEGIN_NAMESPACE
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
    const QString dir = QDir::tempPath() + QStringLiteral("/kbui-test-runtime");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.toUtf8());
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
