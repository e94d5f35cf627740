#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/atomic_file.h"
#include "support/data_files.h"

namespace kb::os {
namespace {

TEST(WriteFileAtomically, CreatesAndReplacesWithoutLeftovers) {
  test::TempDir dir;
  const auto file = dir / "record.xml";
  ASSERT_TRUE(WriteFileAtomically(file, "first"));
  EXPECT_EQ(test::ReadBytes(file), "first");
  const std::string big(1 << 20, 'x');
  ASSERT_TRUE(WriteFileAtomically(file, big));
  EXPECT_EQ(test::ReadBytes(file), big);
  ASSERT_TRUE(WriteFileAtomically(file, ""));
  EXPECT_EQ(test::ReadBytes(file), "");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"record.xml"});
}

TEST(WriteFileAtomically, MissingFolderFailsAndCreatesNothing) {
  test::TempDir dir;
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

TEST(WriteFileAtomically, EmptyPathFails) {
  EXPECT_FALSE(WriteFileAtomically({}, "x"));
  EXPECT_FALSE(WriteFileAtomically("/", "x"));
}

}  // namespace
}  // namespace kb::os
