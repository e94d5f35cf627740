/*
 * Tests how a process's program name is found: the file name is taken from an exe link's target,
 * and a pid is looked up in a fake proc root under the temp folder, where the exe link is read
 * first, comm is used when there is no link, and a missing pid or 0 gives an empty name.
 */
#include "platform/os/linux/process_name.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kb::os {
namespace {

// A trailing " (deleted)" is dropped, spaces in folders do no harm, and a target with no slash is
// the name itself.
TEST(ExecutableBaseName, KeepsTheFileNameOnly) {
  const struct {
    const char* target;
    const char* name;
  } cases[] = {
      {"/usr/bin/firefox-esr", "firefox-esr"},
      {"/usr/lib/app/bin/app (deleted)", "app"},
      {"/opt/with space/tool", "tool"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExecutableBaseName(c.target), c.name) << c.target;
}

// A proc tree of our own: process 41 has an exe link, 42 only a comm file
// (as another user's process shows to us), 43 nothing (gone).
class ProcessNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the folder's name keeps simultaneous runs apart.
    root_ = std::filesystem::temp_directory_path() / ("kbfocus-proc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "41");
    std::filesystem::create_directories(root_ / "42");
    // The link dangles on purpose: only its target's text is read.
    std::filesystem::create_symlink("/usr/bin/gimp-2.10 (deleted)", root_ / "41" / "exe");
    std::ofstream(root_ / "41" / "comm") << "gimp-2.10\n";
    std::ofstream(root_ / "42" / "comm") << "steam\n";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(ProcessNameTest, ExeLinkThenCommThenNothing) {
  EXPECT_EQ(ProcessExecutableName(41, root_.string()), "gimp-2.10");
  EXPECT_EQ(ProcessExecutableName(42, root_.string()), "steam");
  EXPECT_EQ(ProcessExecutableName(43, root_.string()), "");
  EXPECT_EQ(ProcessExecutableName(0, root_.string()), "");
}

TEST(ProcessExecutableName, OfThisProcess) {
  EXPECT_EQ(ProcessExecutableName(::getpid()), "platform_focus_x11_test");
}

}  // namespace
}  // namespace kb::os
