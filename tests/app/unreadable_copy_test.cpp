/*
 * Checks KeepUnreadableCopy, which copies a file the store could not read to its name with
 * .unreadable appended, so the next save cannot lose those bytes. An existing copy of that name is
 * replaced, and where no ordinary file stands nothing is copied and nothing is made.
 */
#include "app/unreadable_copy.h"

#include <gtest/gtest.h>

#include "keys/key_record_store.h"
#include "support/data_files.h"

namespace kb {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// What a user's broken record.xml held survives the save that follows it.
TEST(UnreadableCopy, KeepsTheBrokenFileThatTheNextSaveReplaces) {
  TempDir dir;
  const auto file = dir / "record.xml";
  const std::string broken = "<record code=\"7003e\" play=\"8\" name=\"F5\"><item code=";
  WriteBytes(file, broken);
  // An older copy under the copy's name; the entries at the end show it replaced, not kept beside
  // the new one.
  WriteBytes(dir / "record.xml.unreadable", "an older copy");

  KeyRecordStore store;
  ASSERT_FALSE(store.Load(file));
  const auto copy = KeepUnreadableCopy(file);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, dir / "record.xml.unreadable");
  ASSERT_TRUE(store.Save());

  EXPECT_EQ(ReadBytes(*copy), broken);
  EXPECT_NE(ReadBytes(file), broken);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"record.xml", "record.xml.unreadable"}));
}

TEST(UnreadableCopy, NothingToKeepWhereNoOrdinaryFileStands) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.xml");
  for (const char* name : {"absent.xml", "folder.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(KeepUnreadableCopy(dir / name).has_value());
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"folder.xml"}));
}

}  // namespace
}  // namespace kb
