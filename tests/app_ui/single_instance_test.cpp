/*
 * Tests SingleInstance, which lets only one process per name listen and wakes that process when
 * later starts try. The first Acquire of a name returns kFirst and listens. Later ones return
 * kOtherRunning and run the first's activate handler once events are processed. A leftover file
 * with no listener is taken over. The socket file sits at Place() in the runtime folder until the
 * instance is destroyed. A fixture points XDG_RUNTIME_DIR at a fresh temporary folder for each
 * test and restores it afterwards.
 */
#include "app/ui/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

namespace kb::app {
namespace {

// Each test gets its own socket folder, so runs in parallel never meet.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sockets_.isValid());
    // Recorded apart from the value so TearDown can tell an unset variable from an empty one.
    had_runtime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    saved_runtime_ = qgetenv("XDG_RUNTIME_DIR");
    // Every socket path in the test now resolves inside the temporary folder.
    qputenv("XDG_RUNTIME_DIR", sockets_.path().toUtf8());
  }
  void TearDown() override {
    // Restores the exact earlier state: the old value, or no variable at all.
    if (had_runtime_) qputenv("XDG_RUNTIME_DIR", saved_runtime_);
    else qunsetenv("XDG_RUNTIME_DIR");
  }
  // The folder and every socket file left in it are removed when the fixture is destroyed.
  QTemporaryDir sockets_;
  bool had_runtime_ = false;
  QByteArray saved_runtime_;
};

TEST_F(SingleInstanceTest, OnlyTheFirstListensAndLaterStartsActivateIt) {
  SingleInstance first(QStringLiteral("kb-test"));
  int activations = 0;
  first.SetActivateHandler([&] { ++activations; });
  // ASSERT, because the later starts need a listener to contact.
  ASSERT_EQ(first.Acquire(), SingleInstance::Outcome::kFirst);
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    SingleInstance later(QStringLiteral("kb-test"));
    EXPECT_EQ(later.Acquire(), SingleInstance::Outcome::kOtherRunning);
    // The activation arrives through the event loop, so the count is read only after pending
    // events are processed.
    QCoreApplication::processEvents();
    // One activation per later start: 1 after the first pass, 2 after the second.
    EXPECT_EQ(activations, start);
  }
  // Another name is another program.
  SingleInstance other(QStringLiteral("kb-other"));
  EXPECT_EQ(other.Acquire(), SingleInstance::Outcome::kFirst);
}

TEST_F(SingleInstanceTest, AFileNobodyListensOnIsReplaced) {
  const QString name = SingleInstance::SocketNameFor(QStringLiteral("kb-test"));
  // What a crashed run leaves: the socket's file with nobody behind it.
  QFile stale(QDir(sockets_.path()).filePath(name));
  // An ordinary empty file stands where the socket would be.
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  SingleInstance first(QStringLiteral("kb-test"));
  // Acquire must still win in place of the dead file.
  EXPECT_EQ(first.Acquire(), SingleInstance::Outcome::kFirst);
  SingleInstance later(QStringLiteral("kb-test"));
  // Proves the replacement really listens, not just that the file was ignored.
  EXPECT_EQ(later.Acquire(), SingleInstance::Outcome::kOtherRunning);
}

TEST_F(SingleInstanceTest, TheSocketLivesInTheUsersFolderUntilTheInstanceEnds) {
  const QString path = QDir(sockets_.path()).filePath(SingleInstance::SocketNameFor(QStringLiteral("kb-test")));
  {
    SingleInstance first(QStringLiteral("kb-test"));
    ASSERT_EQ(first.Acquire(), SingleInstance::Outcome::kFirst);
    // Place() reports the full path inside the runtime folder.
    EXPECT_EQ(first.Place(), path);
    EXPECT_TRUE(QFileInfo(path).exists());
  }
  // Destroying the instance removes the socket file, so a fresh instance is first again.
  EXPECT_FALSE(QFileInfo(path).exists());
  EXPECT_EQ(SingleInstance(QStringLiteral("kb-test")).Acquire(), SingleInstance::Outcome::kFirst);
}

TEST_F(SingleInstanceTest, TheNameCarriesTheUserAndOnlySafeCharacters) {
  const QString name = SingleInstance::SocketNameFor(QStringLiteral("a b/c:d"));
  // Space, slash and colon each become an underscore, so "a b/c:d" gives the 8-character prefix
  // "a_b_c_d-".
  EXPECT_TRUE(name.startsWith(QStringLiteral("a_b_c_d-")));
  // More than 8 characters means something follows the dash.
  EXPECT_GT(name.size(), 8);
  // Streams the offending character's code when the check fails.
  for (const QChar c : name) EXPECT_TRUE(c.isLetterOrNumber() || c == '-' || c == '_' || c == '.') << int{c.unicode()};
}

// ActivateMarkedWindow finds the widget carrying the named property. It un-minimizes it or shows
// it if hidden, leaves unmarked widgets alone, and returns false when no widget has the property.
TEST(ActivateMarkedWindow, RestoresShowsAndOnlyTheMarkedWindow) {
  QWidget marked;
  QWidget other;
  marked.setProperty("kb-test-marker", 1);
  marked.showMinimized();
  EXPECT_TRUE(ActivateMarkedWindow(QStringLiteral("kb-test-marker")));
  EXPECT_FALSE(marked.isMinimized());
  marked.hide();
  EXPECT_TRUE(ActivateMarkedWindow(QStringLiteral("kb-test-marker")));
  EXPECT_TRUE(marked.isVisible());
  EXPECT_FALSE(other.isVisible());
  EXPECT_FALSE(ActivateMarkedWindow(QStringLiteral("kb-no-such-marker")));
}

}  // namespace
}  // namespace kb::app
