// Atomic saves on Windows: wide paths, and a save killed at any moment
// leaves the data file whole, as it was or as a save meant it.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "platform/os/atomic_file.h"
#include "platform/windows/child_roles.h"
#include "support/data_files.h"

namespace kb::os::win {
namespace {

TEST(WindowsAtomicFile, WritesAndReplacesUnderAChineseFolder) {
  test::TempDir dir;
  const auto folder = dir.path() / L"用户 数据";
  std::filesystem::create_directories(folder);
  const auto file = folder / L"宏.xml";
  ASSERT_TRUE(WriteFileAtomically(file, "first"));
  EXPECT_EQ(test::ReadBytes(file), "first");
  ASSERT_TRUE(WriteFileAtomically(file, "second, longer"));
  EXPECT_EQ(test::ReadBytes(file), "second, longer");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(WindowsAtomicFile, AFileHeldOpenWithoutSharingIsKept) {
  test::TempDir dir;
  const auto file = dir / "record.xml";
  ASSERT_TRUE(WriteFileAtomically(file, "kept"));
  UniqueHandle held(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  EXPECT_FALSE(WriteFileAtomically(file, "new"));
  held.reset();
  EXPECT_EQ(test::ReadBytes(file), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
            1);
}

// A child saves the versions in turn for ever; it is killed after a random
// number of saves and a random spin, so that kills land in every step of a
// save (fixed seed).
TEST(WindowsAtomicFile, AKilledSaveLeavesTheFileWhole) {
  test::TempDir dir;
  const auto file = dir.path() / L"记录.xml";
  std::string versions[test::kSaveVersions];
  for (int v = 0; v < test::kSaveVersions; ++v) versions[v] = test::SaveVersion(v);
  ASSERT_TRUE(WriteFileAtomically(file, versions[0]));

  std::mt19937 random(20261216);
  constexpr int kKills = 12;
  int changed = 0;
  std::string before = versions[0];
  for (int kill = 0; kill < kKills; ++kill) {
    const std::wstring saved_name = test::UniqueName(L"saved");
    UniqueHandle saved(::CreateSemaphoreW(nullptr, 0, 1 << 30, saved_name.c_str()));
    ASSERT_TRUE(saved);
    UniqueHandle child = test::StartChild(L"saver", {{L"KB_FILE", file.wstring()}, {L"KB_SAVED", saved_name}});
    ASSERT_TRUE(child);
    const int saves = static_cast<int>(random() % 3);
    for (int s = 0; s < saves; ++s) {
      HANDLE waits[2] = {saved.get(), child.get()};
      ASSERT_EQ(::WaitForMultipleObjects(2, waits, FALSE, 60000), WAIT_OBJECT_0) << "the saver ended early";
    }
    // The kill point: up to 20 ms into the next save.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 20000);
    while (std::chrono::steady_clock::now() < until) {
    }
    ::TerminateProcess(child.get(), 9);
    ::WaitForSingleObject(child.get(), INFINITE);

    const std::string now = test::ReadBytes(file);
    bool whole = false;
    for (const auto& version : versions) whole = whole || now == version;
    ASSERT_TRUE(whole) << "kill " << kill << " left " << now.size() << " bytes: " << now.substr(0, 12);
    if (now != before) ++changed;
    before = now;
  }
  // The kills did not all land before the first save.
  EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace kb::os::win
