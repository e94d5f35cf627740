// The Linux device console tool, run as the program's driver set-up runs it,
// with a stand-in systemctl that records what it was asked.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class DevconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kbdevcon-test-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A systemctl that writes its arguments to a file and exits with `status`.
  void FakeSystemctl(int status) {
    const fs::path script = folder_ / "systemctl";
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> " << (folder_ / "calls").string() << "\nexit " << status
                          << "\n";
    fs::permissions(script, fs::perms::all);  // another user runs it too
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::ifstream in(folder_ / "calls");
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }

  // Runs the tool as the driver set-up does: argument vector from its
  // command line; as `uid` when given. Its exit status.
  int Devcon(std::vector<std::string> args, std::optional<uid_t> uid = std::nullopt) {
    args.insert(args.begin(), KB_DEVCON);
    const std::string env_line = "KBCONFIG_DEVCON_SYSTEMCTL=" + (folder_ / "systemctl").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (uid && ::setuid(*uid) != 0) ::_exit(126);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<char*> envp{const_cast<char*>(env_line.c_str()), nullptr};
      ::execve(KB_DEVCON, argv.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path folder_;
};

TEST_F(DevconTest, RemoveStopsTheServiceWhenRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  FakeSystemctl(0);
  EXPECT_EQ(Devcon({"remove", R"(root\vhidev)"}), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"--no-ask-password stop kbconfig-keyd.service"}));
}

TEST_F(DevconTest, RemoveByAUserStopsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  FakeSystemctl(0);
  fs::permissions(folder_, fs::perms::all);
  EXPECT_EQ(Devcon({"remove", R"(root\vhidev)"}, 65534), 0);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(DevconTest, InstallEnablesAndStartsWithoutAskingForAPassword) {
  FakeSystemctl(1);  // refused, as for a user polkit does not allow
  EXPECT_EQ(Devcon({"install", (folder_ / "vhidflt.inf").string(), R"(root\vhidev)"}), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"--no-ask-password enable --now kbconfig-keyd.service"}));
}

TEST_F(DevconTest, OtherCommandLinesAreUsageErrors) {
  FakeSystemctl(0);
  const std::vector<std::vector<std::string>> lines{{},
                                                    {"remove"},
                                                    {"remove", "root\\other"},
                                                    {"install", "x.inf"},
                                                    {"install", "x.inf", "root\\vhidev", "extra"},
                                                    {"rescan"}};
  for (const auto& line : lines) EXPECT_EQ(Devcon(line), 2) << (line.empty() ? "" : line[0]);
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
