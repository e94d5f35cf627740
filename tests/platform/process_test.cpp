// The machine's real process services, against real programs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/platform_drivers.h"
#include "support/data_files.h"

namespace kb::os {
namespace {

namespace fs = std::filesystem;

// What the probe child was started with.
struct ProbeReport {
  // argv[0] first, as the probe received it.
  std::vector<std::string> argv;
  std::string fds;  // descriptors above 2 it found open, e.g. " 5 6"
};

class ProbeRun : public ::testing::Test {
 protected:
  // The probe writes its report to the file named in this variable.
  void SetUp() override { ::setenv("KB_ARGV_PROBE_OUT", out_.c_str(), 1); }
  void TearDown() override { ::unsetenv("KB_ARGV_PROBE_OUT"); }

  // Runs the probe with `line`; nullopt when it did not start or wrote
  // nothing.
  std::optional<ProbeReport> Run(std::string_view line) {
    // Deleted first so a report from an earlier run cannot pass for this one.
    fs::remove(out_);
    if (!PlatformProcessRunner().RunAndWait(KB_ARGV_PROBE, line)) return std::nullopt;
    const std::string bytes = test::ReadBytes(out_);
    // The report holds each argument followed by a NUL, then "fds:" and the descriptor list. The
    // last "fds:" ends argv, so "probe\0x\0fds:" gives argv {probe, x} and an empty fds.
    const std::size_t fds = bytes.rfind("fds:");
    if (fds == std::string::npos) return std::nullopt;
    ProbeReport report;
    report.fds = bytes.substr(fds + 4);
    for (std::size_t at = 0; at < fds;) {
      const std::size_t end = bytes.find('\0', at);
      report.argv.push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    return report;
  }

  test::TempDir dir_;
  // Initialized after dir_ because it is declared after it.
  fs::path out_ = dir_ / "argv";
};

struct SplitCase {
  const char* line;
  std::vector<std::string> args;  // after argv[0]
};

TEST_F(ProbeRun, CommandLineBecomesArgumentsWithoutAShell) {
  // Quotes group words and may open or close inside a word, and "" gives an empty argument. An
  // unclosed quote runs to the end, and shell characters pass through as plain text. In the last
  // case, a backslash before a space stays and \" yields a lone backslash.
  const SplitCase cases[] = {
      {"", {}},
      {" remove root\\vhidev", {"remove", "root\\vhidev"}},
      {" install \"/opt/kb config/driver/x86/vhidflt.inf\" root\\vhidev",
       {"install", "/opt/kb config/driver/x86/vhidflt.inf", "root\\vhidev"}},
      {"  a \t b  ", {"a", "b"}},
      {"\"\" x \"\"", {"", "x", ""}},
      {"pre\"fix mid\"dle", {"prefix middle"}},
      {"\"unclosed  quote", {"unclosed  quote"}},
      {"$HOME `id` ; * > out | x", {"$HOME", "`id`", ";", "*", ">", "out", "|", "x"}},
      {"C:\\App\\driver\\x64\\ \\\"", {"C:\\App\\driver\\x64\\", "\\"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto report = Run(c.line);
    ASSERT_TRUE(report);
    // The expected argv[0] is the program path exactly as passed.
    std::vector<std::string> expected{KB_ARGV_PROBE};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(report->argv, expected);
  }
}

TEST_F(ProbeRun, ChildInheritsNoDescriptorsAndIsReaped) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);  // without close-on-exec: inheritable
  // The pipe is open in this process while the probe starts, so an empty fds list shows the runner
  // kept inheritable descriptors above 2 out of the child.
  const auto report = Run(" x");
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->fds, "");
  // Waited for and reaped: no child is left over.
  errno = 0;
  // With no child process left at all, waitpid fails with ECHILD instead of returning 0.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessRunner, TrueWhenStartedWhateverTheExitCode) {
  EXPECT_TRUE(PlatformProcessRunner().RunAndWait("/bin/true", ""));
  // /bin/false exits non-zero and still counts as started.
  EXPECT_TRUE(PlatformProcessRunner().RunAndWait("/bin/false", " remove root\\vhidev"));
}

TEST(ProcessRunner, FalseWhenNothingCanBeStarted) {
  test::TempDir dir;
  test::WriteBytes(dir / "devcon.exe", "not a program");
  const std::string not_executable = (dir / "devcon.exe").string();
  // Each entry must fail without running anything: empty, missing, a folder, a non-executable
  // file, relative names, and a name with an embedded NUL.
  const std::string cases[] = {
      "",
      (dir / "missing" / "devcon.exe").string(),
      dir.path().string(),         // a folder
      not_executable,              // no execute permission
      "true",                      // not a full path: PATH is never searched
      "bin/true",
      std::string("/bin/true\0x", 11),
  };
  for (const std::string& program : cases) {
    SCOPED_TRACE(program);
    EXPECT_FALSE(PlatformProcessRunner().RunAndWait(program, ""));
  }
  // A NUL inside the command line also refuses the run.
  EXPECT_FALSE(PlatformProcessRunner().RunAndWait("/bin/true", std::string_view(" a\0b", 4)));
}

TEST(ProcessInfo, ExecutablePathIsThisProgram) {
  const auto path = PlatformProcessInfo().ExecutablePath();
  ASSERT_TRUE(path);
  // Compared with the canonical path of the test binary, so symlinks in KB_THIS_TEST do not
  // matter.
  EXPECT_EQ(fs::path(*path), fs::canonical(KB_THIS_TEST));
  // Expected false for this test process.
  EXPECT_FALSE(PlatformProcessInfo().IsWow64Process());
}

TEST(ProcessInfo, AttributesTellFoldersFromFilesAndMissingPaths) {
  test::TempDir dir;
  fs::create_directory(dir / "vhidflt.inf");
  test::WriteBytes(dir / "vhidev.inf", "[Version]");
  fs::create_symlink(dir / "vhidflt.inf", dir / "link");
  struct Case {
    std::string path;
    std::optional<bool> directory;  // nullopt: no attributes
  };
  // A path through a regular file, the empty path and a path with an embedded NUL all give no
  // attributes, like a missing file.
  const Case cases[] = {
      {(dir / "vhidflt.inf").string(), true},
      {(dir / "vhidev.inf").string(), false},
      {(dir / "link").string(), true},  // the link's target counts
      {(dir / "missing.inf").string(), std::nullopt},
      {(dir / "vhidev.inf" / "x").string(), std::nullopt},
      {"", std::nullopt},
      {std::string("/\0tmp", 5), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto attributes = PlatformProcessInfo().Attributes(c.path);
    // Presence must match first; the directory flag is compared only when attributes exist.
    ASSERT_EQ(attributes.has_value(), c.directory.has_value());
    if (attributes) {
      EXPECT_EQ(attributes->directory, *c.directory);
    }
  }
}

}  // namespace
}  // namespace kb::os
