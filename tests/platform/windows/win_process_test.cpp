// Processes and process facts on Windows, with wide paths: the device
// console is a copy of this program in a folder named in Chinese, which
// reports the command line it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drivers/drivers_platform.h"
#include "platform/os/platform_drivers.h"
#include "platform/os/windows/win_process.h"
#include "platform/windows/child_roles.h"
#include "support/data_files.h"

namespace kb::os::win {
namespace {

// Wide paths are narrowed to UTF-8, so the Chinese folder names reach the narrow-string APIs
// intact.
std::string Utf8(const std::filesystem::path& path) { return Narrow(path.wstring()); }

class ConsoleFolder : public ::testing::Test {
 protected:
  // The folder name holds a space and non-ASCII text; devcon.exe is a copy of this program, so it
  // runs the child role set in the environment.
  ConsoleFolder() {
    folder_ = dir_.path() / L"驱动 程序" / L"driver" / L"x64";
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(test::ThisProgram(), folder_ / L"devcon.exe");
  }
  test::TempDir dir_;
  std::filesystem::path folder_;
  // Built from dir_, which is declared first and so is already made.
  std::filesystem::path out_ = dir_.path() / L"命令行.txt";
};

TEST_F(ConsoleFolder, TheConsoleRunsWithTheLineAsGivenAndItsExitCodeIsRead) {
  // The quoted path holds a space; the probe writes back the line it got, so the check below shows
  // it was passed on unchanged.
  const std::string line = std::string(" install \"") + Utf8(folder_ / L"vhidflt.inf") + "\" root\\vhidev";
  test::ScopedEnvironment environment(
      {{test::kChildRoleVariable, L"probe"}, {L"KB_OUT", out_.wstring()}, {L"KB_EXIT", L"42"}});
  WinProcessRunner runner;
  // The probe exits with the code given in KB_EXIT.
  EXPECT_EQ(runner.RunForExitCode(Utf8(folder_ / L"devcon.exe"), line), 42u);
  EXPECT_EQ(test::ReadBytes(out_), line);
}

TEST_F(ConsoleFolder, RunAndWaitSaysWhetherTheProcessStarted) {
  test::ScopedEnvironment environment(
      {{test::kChildRoleVariable, L"probe"}, {L"KB_OUT", out_.wstring()}, {L"KB_EXIT", L"3"}});
  EXPECT_TRUE(PlatformProcessRunner().RunAndWait(Utf8(folder_ / L"devcon.exe"), " remove root\\vhidev"));
  EXPECT_EQ(test::ReadBytes(out_), " remove root\\vhidev");
  // A missing program, an empty path and a path with an embedded NUL each report that nothing
  // started.
  EXPECT_FALSE(PlatformProcessRunner().RunAndWait(Utf8(folder_ / L"missing.exe"), " remove root\\vhidev"));
  EXPECT_FALSE(PlatformProcessRunner().RunAndWait("", " remove root\\vhidev"));
  EXPECT_FALSE(PlatformProcessRunner().RunAndWait(std::string("a\0b", 3), ""));
}

TEST_F(ConsoleFolder, AttributesTellFilesFromFolders) {
  ProcessInfo& info = PlatformProcessInfo();
  const auto file = info.Attributes(Utf8(folder_ / L"devcon.exe"));
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->directory);
  const auto folder = info.Attributes(Utf8(folder_));
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->directory);
  // No vhidflt.inf is ever created, so it has no attributes.
  EXPECT_FALSE(info.Attributes(Utf8(folder_ / L"vhidflt.inf")).has_value());
  EXPECT_FALSE(info.Attributes("").has_value());
}

TEST(WinProcessInfo, TheExecutableAndTheSystemsWidth) {
  ProcessInfo& info = PlatformProcessInfo();
  const auto exe = info.ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(*exe, Utf8(test::ThisProgram()));
  EXPECT_TRUE(exe->ends_with("\\platform_windows_test.exe")) << *exe;
  // This is a 64-bit build: never Wow64, always on a 64-bit system.
  static_assert(sizeof(void*) == 8);
  EXPECT_FALSE(info.IsWow64Process());
  EXPECT_TRUE(info.IsOperatingSystem64Bit());
}

// A 64-bit build on 64-bit Windows installs the x64 drivers.
TEST(WinProcessInfo, TheDriverFolderIsTheSystemsOwn) {
  const std::string exe = PlatformProcessInfo().ExecutablePath().value_or("");
  // The +1 keeps the trailing backslash; with no backslash at all, npos+1 is 0 and the folder is
  // empty.
  const std::string folder = exe.substr(0, exe.find_last_of('\\') + 1);
  EXPECT_EQ(GetDriverFolder(), folder + "driver\\x64");
}

}  // namespace
}  // namespace kb::os::win
