/*
 * Checks WriteFileAtomically only by what it leaves behind in a scratch folder: the bytes read
 * back, the names left in the folder, and on Linux the permission bits. Each call's bool result
 * must match whether the write could succeed. Most tests also require that the target is the only
 * entry left, so no temporary copy may remain.
 */
#include "platform/os/atomic_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/data_files.h"

namespace kb::os {
namespace {

TEST(WriteFileAtomically, CreatesAndReplacesWithoutLeftovers) {
  test::TempDir dir;
  const auto file = dir / "record.xml";
  ASSERT_TRUE(WriteFileAtomically(file, "first"));
  EXPECT_EQ(test::ReadBytes(file), "first");
  // 1 << 20 is 1,048,576 bytes, so this write replaces a five-byte file with a far larger one, and
  // the next write shrinks it to empty.
  const std::string big(1 << 20, 'x');
  ASSERT_TRUE(WriteFileAtomically(file, big));
  EXPECT_EQ(test::ReadBytes(file), big);
  ASSERT_TRUE(WriteFileAtomically(file, ""));
  EXPECT_EQ(test::ReadBytes(file), "");
  // Only the target name may remain after three writes, so every temporary copy must have been
  // renamed over the target or removed.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"record.xml"});
}

TEST(WriteFileAtomically, MissingFolderFailsAndCreatesNothing) {
  test::TempDir dir;
  // The parent folder is never made, so the write has to fail without leaving anything in the
  // scratch folder.
  EXPECT_FALSE(WriteFileAtomically(dir / "missing" / "macro.xml", "x"));
  EXPECT_TRUE(dir.Entries().empty());
}

// The rename is the last step; when it fails, what stood there stays and the
// temporary copy goes.
TEST(WriteFileAtomically, FolderInTheWayFailsAndKeepsIt) {
  test::TempDir dir;
  const auto in_the_way = dir / "macro.xml";
  std::filesystem::create_directory(in_the_way);
  test::WriteBytes(in_the_way / "inside", "kept");
  EXPECT_FALSE(WriteFileAtomically(in_the_way, "new bytes"));
  EXPECT_EQ(test::ReadBytes(in_the_way / "inside"), "kept");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"macro.xml"});
}

#ifdef __linux__
// Whatever the umask, a new data file is its owner's alone; a file the user
// opened up (or closed further) keeps the bits they chose.
TEST(WriteFileAtomically, NewFilesAreOwnerOnlyAndReplacedFilesKeepTheirMode) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool exists;
    fs::perms before;
    fs::perms after;
  };
  // before is applied only when exists is true; after is the mode expected once the write is done,
  // equal to before for a replaced file and 0600 for a new one.
  const Case kCases[] = {
      {"new file", false, fs::perms::none, fs::perms(0600)},
      {"shared with the group", true, fs::perms(0640), fs::perms(0640)},
      {"readable by all", true, fs::perms(0644), fs::perms(0644)},
      {"read-only for its owner", true, fs::perms(0400), fs::perms(0400)},
      {"owner only", true, fs::perms(0600), fs::perms(0600)},
  };
  test::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "macro.xml";
    // Each case starts with no file, because the previous case left one behind.
    fs::remove(file);
    if (c.exists) {
      test::WriteBytes(file, "old");
      fs::permissions(file, c.before);
    }
    ASSERT_TRUE(WriteFileAtomically(file, "new"));
    EXPECT_EQ(test::ReadBytes(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), c.after);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"macro.xml"});
  }
}
#endif

TEST(WriteFileAtomically, EmptyPathFails) {
  // Neither an empty path nor the root folder names a file inside a folder, and both must be
  // refused.
  EXPECT_FALSE(WriteFileAtomically({}, "x"));
  EXPECT_FALSE(WriteFileAtomically("/", "x"));
}

}  // namespace
}  // namespace kb::os
