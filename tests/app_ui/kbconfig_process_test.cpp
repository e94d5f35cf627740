// The built kbconfig program, started as a person or a script starts it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "app/data_folders.h"
#include "app/ui/single_instance.h"
#include "platform/ui/tray.h"
#include "window_fixture.h"

namespace kb::app::test {
namespace {

constexpr int kProcessMs = 60000;  // a generous bound for a process under sanitizers

// exit_code stays -1 when the process ran out of time or did not exit normally, so a crash can
// never match an expected exit code.
struct Outcome {
  int exit_code = -1;
  QString out;
  QString err;
};

// The program's environment: no display unless `offscreen`, and private
// temporary and runtime folders (the single-instance socket lives there).
QProcessEnvironment Environment(const QString& private_dir, bool offscreen) {
  // The child starts from this process's environment, so paths and sanitizer settings carry over.
  // All three display variables are then removed, so only `offscreen` decides whether Qt gets a
  // platform; a display left over from the developer's session would otherwise change the
  // no-display cases.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  if (offscreen) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Both variables point to the same private folder, so tests never share a single-instance
  // socket, and one left behind stays inside this test's temporary folder.
  env.insert(QStringLiteral("TMPDIR"), private_dir);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), private_dir);
  return env;
}

// Runs `program` in `cwd` with the private environment and waits up to kProcessMs. On a timeout it
// kills the process, records a failure and returns the default Outcome with exit code -1.
Outcome RunKbconfig(const QStringList& args, const QString& private_dir, bool offscreen,
                const QString& cwd = QDir::currentPath(), const QString& program = QStringLiteral(KB_KBCONFIG),
                const QProcessEnvironment& extra = {}) {
  QProcess p;
  QProcessEnvironment env = Environment(private_dir, offscreen);
  // QProcessEnvironment::insert overwrites variables that already exist, so entries in `extra`
  // (HOME, XDG_CONFIG_HOME) take the place of the inherited ones.
  env.insert(extra);
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(cwd);
  p.start(program, args);
  Outcome run;
  if (!p.waitForFinished(kProcessMs)) {
    p.kill();
    // Waiting after the kill lets the process end before QProcess is destroyed.
    p.waitForFinished();
    ADD_FAILURE() << "kbconfig " << args.join(' ').toStdString() << " did not end";
    return run;
  }
  run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  // QProcess buffers both streams, so reading them only after exit still gets everything the
  // program wrote.
  run.out = QString::fromUtf8(p.readAllStandardOutput());
  run.err = QString::fromUtf8(p.readAllStandardError());
  return run;
}

class KbconfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(private_.isValid()); }
  QTemporaryDir private_;
};

// One command line, the exit code it must end with, and what each output stream must start with or
// contain.
struct ArgsCase {
  QStringList args;
  int exit_code;
  const char* out_starts;  // empty: stdout empty
  const char* err_has;     // empty: stderr empty
};

// Every case runs with no display and without offscreen. --help and --version must succeed without
// a window, and --version still works after --simulated. The other cases must fail with exit code
// 2, and the message names the missing piece.
TEST_F(KbconfigTest, ArgumentsAreReadWithoutADisplay) {
  const ArgsCase kCases[] = {
      {{"--help"}, 0, "usage: kbconfig", ""},
      {{"--version"}, 0, "kbconfig 0.1.0\n", ""},
      {{"--simulated", "--version"}, 0, "kbconfig 0.1.0\n", ""},
      {{}, 2, "", "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
      {{"--simulated"}, 2, "", "kbconfig --simulated --screenshot FILE"},
      {{"--frobnicate"}, 2, "", "unknown argument '--frobnicate'"},
      {{"--screenshot"}, 2, "", "--screenshot needs a file name"},
  };
  for (const ArgsCase& c : kCases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome run = RunKbconfig(c.args, private_.path(), false);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err.toStdString();
    // Only the first character is checked, because an empty literal is how a case says the stream
    // must stay empty.
    if (*c.out_starts == '\0') {
      EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    } else {
      EXPECT_TRUE(run.out.startsWith(QString::fromUtf8(c.out_starts))) << run.out.toStdString();
    }
    if (*c.err_has == '\0') {
      EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    } else {
      EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err_has))) << run.err.toStdString();
    }
  }
}

// The working directory is a separate folder, so the relative screenshot name resolves there,
// while resources and config.xml must still be found beside the executable. The run has neither a
// display nor offscreen, yet it is expected to succeed.
TEST_F(KbconfigTest, ScreenshotFromAnotherFolderFindsResourcesAndDataBesideTheProgram) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const Outcome run = RunKbconfig({"--simulated", "--screenshot", "main.png"}, private_.path(), false,
                              elsewhere.path());
  ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
  const QString shot = QDir(elsewhere.path()).filePath(QStringLiteral("main.png"));
  // The absolute path of the written screenshot must appear as a line of its own.
  EXPECT_TRUE(run.out.split('\n').contains(shot)) << run.out.toStdString();
  // The window must report being painted before the path is printed. The next check makes sure
  // "painted" was found at all, because a missing line gives -1, which would satisfy this
  // comparison.
  EXPECT_LT(run.out.indexOf(QStringLiteral("window: painted\n")), run.out.indexOf(shot));
  EXPECT_GE(run.out.indexOf(QStringLiteral("window: painted\n")), 0);
  const QImage image(shot);
  // The screenshot has the window's fixed size, 1080 by 700.
  EXPECT_EQ(image.size(), QSize(1080, 700));
  const QString program_dir = QFileInfo(QStringLiteral(KB_KBCONFIG)).absolutePath();
  EXPECT_TRUE(run.out.contains(QStringLiteral("data files in ") + program_dir + QStringLiteral(": config.xml read")))
      << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QStringLiteral("language en"))) << run.out.toStdString();
  // The simulated keyboard answers to config.xml's identifiers.
  EXPECT_TRUE(run.out.contains(QStringLiteral("simulated keyboard 258a:0049 interface 1 collection 2")));
  EXPECT_TRUE(run.out.contains(QStringLiteral("status: Connected\n"))) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QStringLiteral("wire (simulated keyboard):\n")));
  EXPECT_TRUE(run.out.contains(QStringLiteral("  set 07 FC 01 00 00 00 00 00\n")));
}

TEST_F(KbconfigTest, ScreenshotToAFolderThatDoesNotExistFails) {
  const Outcome run = RunKbconfig({"--simulated", "--screenshot", private_.filePath("no/such/shot.png")},
                              private_.path(), true);
  // A screenshot that cannot be written ends with 1, which keeps it apart from the argument errors
  // that end with 2.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.err.contains(QStringLiteral("cannot write the screenshot"))) << run.err.toStdString();
}

// The program as the package lays it out: a folder nobody but root may
// write, marked as installed, with the resources and the shipped settings.
// The user's data files appear in their own folder, private to them, and
// nothing is written beside the program, even by root.
TEST_F(KbconfigTest, AnInstalledCopyKeepsTheDataInTheUsersFolder) {
  namespace fs = std::filesystem;
  // Everything this test creates lives in the private temporary folder, so QTemporaryDir removes
  // it afterwards.
  const fs::path root(private_.path().toStdString());
  const fs::path program = root / "usr-lib-kbconfig";
  const fs::path built(KB_KBCONFIG);
  fs::create_directory(program);
  std::error_code linked;
  fs::create_hard_link(built, program / "kbconfig", linked);  // /proc/self/exe must name this folder
  // If a hard link cannot be made, for instance across file systems, a copy stands in for it.
  if (linked) fs::copy_file(built, program / "kbconfig");
  // The resources are reached through a link to the build's folder rather than copied.
  fs::create_directory_symlink(fs::canonical(built.parent_path() / "uires"), program / "uires");
  fs::copy_file(built.parent_path() / "config.xml", program / "config.xml");
  kb::test::WriteBytes(program / kInstalledMarker, "");
  // The mode is set only after every file is in place, because it forbids creating anything in the
  // folder from then on.
  fs::permissions(program, fs::perms(0555));

  const fs::path config_home = root / "home" / ".config";
  // HOME and XDG_CONFIG_HOME point inside the private folder, and they override the inherited
  // values when RunKbconfig inserts them.
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), QString::fromStdString((root / "home").string()));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config_home.string()));
  const QString exe = QString::fromStdString((program / "kbconfig").string());
  const Outcome run = RunKbconfig({"--simulated", "--screenshot", "main.png"}, private_.path(), false,
                                  private_.path(), exe, env);
  // The write bit is restored before the ASSERT that follows, so a failed run does not leave a
  // folder that cannot be removed.
  fs::permissions(program, fs::perms(0755));  // so that the folder can be removed
  ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();

  // The user's data folder is XDG_CONFIG_HOME/kbconfig.
  const fs::path data = config_home / "kbconfig";
  EXPECT_TRUE(run.out.contains(QString::fromStdString("data files in " + data.string() + ": config.xml read from " +
                                                      program.string() + ", macro.xml absent (defaults, written)")))
      << run.out.toStdString();
  // Both the config home and the data folder must be created owner-only.
  EXPECT_EQ(fs::status(config_home).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(data).permissions(), fs::perms(0700));
  for (const char* name : {"macro.xml", "record.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::status(data / name).permissions(), fs::perms(0600));
    EXPECT_FALSE(fs::exists(program / name));
  }
  EXPECT_EQ(kb::test::ReadBytes(data / "macro.xml"), MacroLibrary().ToText());
  EXPECT_EQ(kb::test::ReadBytes(data / "record.xml"), KeyRecordStore().ToText());
}

// A later start shows the first instance's window (here hidden in the tray)
// and ends with 0; the first one runs in this test process.
class SecondStartTest : public WindowTest {
 protected:
  // This process's XDG_RUNTIME_DIR is pointed at the same private folder that Environment gives
  // the child, so the in-process first instance and the child look for one socket path.
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(private_.isValid());
    // Both the presence and the value are saved, so TearDown can tell an unset variable from an
    // empty one.
    had_runtime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    saved_runtime_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", private_.path().toUtf8());
  }
  void TearDown() override {
    WindowTest::TearDown();
    if (had_runtime_) qputenv("XDG_RUNTIME_DIR", saved_runtime_);
    else qunsetenv("XDG_RUNTIME_DIR");
  }
  // Lets the event loop run until `done` or the bound passes.
  static bool ProcessUntil(const std::function<bool()>& done) {
    // Polls in 50 ms slices. done() is evaluated once more after the loop, so a condition that
    // came true just at the deadline still counts.
    QDeadlineTimer deadline(kProcessMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
  }
  QTemporaryDir private_;
  bool had_runtime_ = false;
  QByteArray saved_runtime_;
};

TEST_F(SecondStartTest, ShowsTheHiddenWindowAndEndsWithZero) {
  Start();
  // The in-process instance takes the name first; its handler brings the window back through the
  // same marker that ActivateMarkedWindow looks for.
  SingleInstance first(host_->InstanceName());
  ASSERT_EQ(first.Acquire(), SingleInstance::Outcome::kFirst);
  const QString marker = host_->InstanceName();
  first.SetActivateHandler([marker] { ActivateMarkedWindow(marker); });
  window_->Tray()->OnTrayClick(ui::EventTrayNotify::kLeftClick);
  ASSERT_FALSE(window_->isVisible());

  // The child runs with offscreen set, so it could build a window; it must end with 0 without one.
  const Outcome run = RunKbconfig({"--simulated"}, private_.path(), true);
  EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains(QStringLiteral("another instance runs"))) << run.out.toStdString();
  EXPECT_FALSE(run.out.contains(QStringLiteral("status:")));  // it built no window of its own
  // The child's request is handled by this process's event loop, so the loop must run before the
  // window can become visible.
  EXPECT_TRUE(ProcessUntil([this] { return window_->isVisible(); }));
}

TEST_F(SecondStartTest, ASocketLeftByAKilledRunIsTakenOver) {
  QProcess crashed;
  // The child is started directly rather than through RunKbconfig, because it has to be killed
  // while it is still running.
  crashed.setProcessEnvironment(Environment(private_.path(), true));
  crashed.start(QStringLiteral(KB_KBCONFIG), {QStringLiteral("--simulated")});
  QString out;
  // Its window comes after the single-instance check: once it reports its
  // status, it listens.
  ASSERT_TRUE(ProcessUntil([&] {
    crashed.waitForReadyRead(50);
    out += QString::fromUtf8(crashed.readAllStandardOutput());
    // The wait also stops if the process has ended, so the check below can fail with its output
    // instead of timing out.
    return out.contains(QStringLiteral("status: ")) || crashed.state() == QProcess::NotRunning;
  }));
  ASSERT_EQ(crashed.state(), QProcess::Running) << out.toStdString();
  // A kill gives the child no chance to clean up, so its socket stays behind in the private
  // folder.
  crashed.kill();
  ASSERT_TRUE(crashed.waitForFinished(kProcessMs));

  Start();
  SingleInstance next(host_->InstanceName());
  // The leftover socket must not make this instance think another one runs.
  EXPECT_EQ(next.Acquire(), SingleInstance::Outcome::kFirst);
}

}  // namespace
}  // namespace kb::app::test
