/*
 * Tests KeyRecordStore: byte-exact saving against a golden file, loading, round trips, lenient
 * reading of odd input, refusal of broken files and failed saves, and the order kept by
 * AddOrReplace, Remove and ForEach. GoldenRecords must stay equal to the contents of
 * keys/record.xml in the test data, since both the save and load tests compare against it. Load
 * records its path even when it fails, and Save writes to that path, so several tests call Load on
 * a missing file just to choose where Save writes. Only an empty path leaves the recorded path
 * unchanged.
 */
#include "keys/key_record_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/data_files.h"

namespace kb {
namespace {

// Every golden file sits in the keys folder of the test data directory.
std::filesystem::path Golden(const std::string& name) {
  return test::TestDataDir() / "keys" / name;
}

// The third record's group holds all five XML special characters and the record has no items, so
// the golden file also pins down escaping and the empty form. As the lenient cases show, the
// fields run code, type, play, repeat, name, group, items, and each item is code, state, delay,
// name.
std::vector<KeyRecord> GoldenRecords() {
  return {
      {0x70004, 0, 8, 3, "A", "Group 0", {{0x70004, 1, 12, "A"}, {0x70004, 0, 0, "A"}}},
      {0x7002C, 1, 1, 1, "Space", "B", {{0x70005, 1, 0xFFFFFFFF, "B"}}},
      {0x700E0, 3, 2, -1, "Left Control", "\xE7\xBB\x84\xE5\x90\x88 <&> \"x\" 'y'", {}},
  };
}

// The golden codes are all different, so nothing is replaced and the store keeps the order given.
void Fill(KeyRecordStore& store, const std::vector<KeyRecord>& records) {
  for (const KeyRecord& r : records) store.AddOrReplace(r);
}

// A visitor that returns nothing is never asked to stop, so every record is collected in scan
// order.
std::vector<KeyCode> Codes(const KeyRecordStore& store) {
  std::vector<KeyCode> codes;
  store.ForEach([&](const KeyRecord& r) { codes.push_back(r.code); });
  return codes;
}

// This Load fails because the file is missing, but it still sets the target for Save. Any change
// in indentation, attribute order or escaping breaks the byte comparison.
TEST(RecordFile, SavesTheGoldenLayoutByteForByte) {
  test::TempDir dir;
  KeyRecordStore store;
  EXPECT_FALSE(store.Load(dir / "record.xml"));
  Fill(store, GoldenRecords());
  ASSERT_TRUE(store.Save());
  EXPECT_TRUE(
      test::SameBytes(test::ReadBytes(Golden("record.xml")), test::ReadBytes(dir / "record.xml")));
}

TEST(RecordFile, LoadsTheGoldenFile) {
  KeyRecordStore store;
  ASSERT_TRUE(store.Load(Golden("record.xml")));
  EXPECT_EQ(store.Snapshot(), GoldenRecords());
  EXPECT_EQ(store.path(), Golden("record.xml"));
}

// Loading the declaration-only file into a filled store leaves it empty, so a successful Load
// replaces the records instead of adding to them.
TEST(RecordFile, EmptyStoreSavesTheDeclarationAloneAndLoadsBackEmpty) {
  test::TempDir dir;
  KeyRecordStore store;
  store.Load(dir / "record.xml");
  ASSERT_TRUE(store.Save());
  EXPECT_TRUE(test::SameBytes(test::ReadBytes(Golden("record_empty.xml")),
                              test::ReadBytes(dir / "record.xml")));
  KeyRecordStore loaded;
  Fill(loaded, GoldenRecords());
  EXPECT_TRUE(loaded.Load(dir / "record.xml"));
  EXPECT_EQ(loaded.Count(), 0u);
}

// A raw tab in an attribute reads back as a space (see EntitiesExpandAndWhitespaceNormalises), so
// this round trip holds only if Save writes tabs, newlines and returns as character references.
// The "&lt;" name must come back literally, so its ampersand must be escaped.
TEST(RecordFile, NamesRoundTripUnchanged) {
  const std::vector<std::string> names{"\xE5\xBD\x95\xE5\x88\xB6",
                                       "a < b && c > \"d\" 'e'",
                                       "&lt; stays literal",
                                       "tab\tnew\nline\r",
                                       " ",
                                       ""};
  KeyRecordStore store;
  KeyCode code = 0x70004;
  for (const std::string& name : names) {
    // Each name gets its own code, so no record replaces another.
    store.AddOrReplace({code++, 0, 8, 1, name, name + "!", {{0xFFFFFFFF, 7, 0, name}}});
  }
  test::TempDir dir;
  // This Load only sets the path; the file does not exist yet.
  store.Load(dir / "record.xml");
  ASSERT_TRUE(store.Save());
  KeyRecordStore loaded;
  ASSERT_TRUE(loaded.Load(dir / "record.xml"));
  EXPECT_EQ(loaded.Snapshot(), store.Snapshot());
}

// title also names the test instance; records is the whole expected snapshot.
struct LenientCase {
  std::string title;
  std::string body;
  std::vector<KeyRecord> records;
};
void PrintTo(const LenientCase& c, std::ostream* os) { *os << c.title; }

class LenientReading : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientReading, Loads) {
  KeyRecordStore store;
  // This record must not survive the load, which shows that reading replaces the old contents.
  store.AddOrReplace({0x70099, 0, 1, 1, "old", "", {}});
  ASSERT_TRUE(store.LoadFromText("<?xml version=\"1.0\"?>\n" + GetParam().body));
  EXPECT_EQ(store.Snapshot(), GetParam().records);
}

// Top-level elements are records whatever their tag, and their children are items. So "<r />"
// gives an all-default record. Equal codes both load, unlike AddOrReplace. Codes are read as hex
// after blanks and an optional 0x, stopping at the first non-hex character ("7002Cxyz" gives
// 0x7002C). Numbers stop at trailing junk ("12abc" gives 12). Play 99999999999 saturates at
// 2147483647 and repeat 4294967295 reads as -1. The first of duplicate attributes wins. Text and
// grandchildren are skipped. A raw tab becomes a space while &#9; stays a tab.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientReading,
    ::testing::Values(
        LenientCase{"AnyTagIsARecordOrItem",
                    "<key code=\"7002c\" play=\"1\"><x code=\"4\" state=\"1\" /></key><r />",
                    {{0x7002C, 0, 1, 0, "", "", {{4, 1, 0, ""}}}, {}}},
        LenientCase{"EqualCodesAllLoad",
                    "<record code=\"70004\" name=\"1\" /><record code=\"70004\" name=\"2\" />",
                    {{0x70004, 0, 0, 0, "1", "", {}}, {0x70004, 0, 0, 0, "2", "", {}}}},
        LenientCase{"HexCodeFormsAndCNumbers",
                    "<record code=\" 0x7002C\" play=\"-3\" type=\"-1\" repeat=\"4294967295\" />"
                    "<record code=\"7002Cxyz\" play=\"99999999999\" repeat=\"12abc\" />",
                    {{0x7002C, -1, -3, -1, "", "", {}}, {0x7002C, 0, 2147483647, 12, "", "", {}}}},
        LenientCase{"FirstOfDuplicateAttributesCounts",
                    "<record code=\"5\" name=\"first\" code=\"6\" name=\"second\">"
                    "<item delay=\"7\" delay=\"8\" /></record>",
                    {{5, 0, 0, 0, "first", "", {{0, 0, 7, ""}}}}},
        LenientCase{"OverlongCodeSaturates",
                    "<record code=\"123456789abcdef\" />",
                    {{0xFFFFFFFF, 0, 0, 0, "", "", {}}}},
        LenientCase{"TextAndNestingIgnored",
                    "<record code=\"1\">text<item code=\"2\"><deeper code=\"3\" /></item></record>",
                    {{1, 0, 0, 0, "", "", {{2, 0, 0, ""}}}}},
        LenientCase{"EntitiesExpandAndWhitespaceNormalises",
                    "<record code=\"1\" name=\"a&#9;b\tc&amp;&#x4E2D;\" />",
                    {{1, 0, 0, 0, "a\tb c&\xE4\xB8\xAD", "", {}}}}),
    [](const auto& info) { return info.param.title; });

// Each input must fail without touching the records, yet the path is still recorded. The inputs
// are empty, binary, unclosed, mismatched, an unterminated attribute, 1 MiB of '<', UTF-16 text
// and golden prefixes.
TEST(RecordFile, BadFilesKeepTheRecordsAndReportFalse) {
  const std::string golden = test::ReadBytes(Golden("record.xml"));
  std::vector<std::string> bad{"",
                               std::string("\0\1\2\xFF\xFE", 5),
                               "<record code=\"1\">",
                               "plain text",
                               "<a></b>",
                               std::string(1 << 20, '<'),
                               "<record code=\"1\" name=\"x />",
                               test::AsciiAsUtf16("<record code=\"1\" />")};
  // The prefixes are 5 bytes, half the file, and all but the last two bytes.
  for (std::size_t n : {std::size_t{5}, golden.size() / 2, golden.size() - 2})
    bad.push_back(golden.substr(0, n));
  test::TempDir dir;
  for (const std::string& bytes : bad) {
    test::WriteBytes(dir / "record.xml", bytes);
    KeyRecordStore store;
    Fill(store, GoldenRecords());
    EXPECT_FALSE(store.Load(dir / "record.xml")) << bytes.substr(0, 40);
    EXPECT_EQ(store.Snapshot(), GoldenRecords());
    EXPECT_EQ(store.path(), dir / "record.xml");
  }
}

// The prefix lengths run from 0 to the full length. A prefix may load or fail, but one that loads
// must not invent records beyond the three in the file.
TEST(RecordFile, EveryTruncationLoadsOrFailsCleanly) {
  const std::string golden = test::ReadBytes(Golden("record.xml"));
  for (std::size_t n = 0; n <= golden.size(); ++n) {
    KeyRecordStore store;
    if (store.LoadFromText(golden.substr(0, n))) {
      EXPECT_LE(store.Count(), 3u);
    }
  }
}

// An empty path is refused before anything changes, unlike a missing file, which moves the path.
TEST(RecordFile, EmptyPathIsRefusedAndChangesNothing) {
  KeyRecordStore store;
  ASSERT_TRUE(store.Load(Golden("record.xml")));
  EXPECT_FALSE(store.Load({}));
  EXPECT_EQ(store.path(), Golden("record.xml"));
  EXPECT_EQ(store.Count(), 3u);
}

TEST(RecordFile, MissingFileThenSaveWritesExactlyTheNewRecords) {
  test::TempDir dir;
  KeyRecordStore store;
  EXPECT_FALSE(store.Load(dir / "record.xml"));
  store.AddOrReplace(GoldenRecords()[1]);
  ASSERT_TRUE(store.Save());
  KeyRecordStore loaded;
  ASSERT_TRUE(loaded.Load(dir / "record.xml"));
  EXPECT_EQ(loaded.Snapshot(), std::vector<KeyRecord>{GoldenRecords()[1]});
}

// The parent folder is missing, so the write fails and the records stay in memory.
TEST(RecordFile, FailedSaveKeepsTheOldFileAndTheRecords) {
  test::TempDir dir;
  KeyRecordStore store;
  store.Load(dir / "gone" / "record.xml");
  Fill(store, GoldenRecords());
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(store.Snapshot(), GoldenRecords());

  // A directory now stands at the target. The save must fail, leave it in place, and leave no
  // other file in the folder.
  std::filesystem::create_directory(dir / "record.xml");
  store.Load(dir / "record.xml");
  EXPECT_FALSE(store.Save());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "record.xml"));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"record.xml"});
  EXPECT_EQ(store.Snapshot(), GoldenRecords());
}

// The replaced 0x7002C keeps its middle place, while the unseen 0x70005 is added at the end.
TEST(KeyRecordStore, AddOrReplaceKeepsThePosition) {
  KeyRecordStore store;
  Fill(store, GoldenRecords());
  KeyRecord changed{0x7002C, 0, 8, 5, "Space", "Group 9", {{1, 1, 1, "x"}}};
  store.AddOrReplace(changed);
  EXPECT_EQ(Codes(store), (std::vector<KeyCode>{0x70004, 0x7002C, 0x700E0}));
  EXPECT_EQ(store.Find(0x7002C), changed);
  store.AddOrReplace({0x70005, 0, 1, 1, "B", "", {}});
  EXPECT_EQ(Codes(store), (std::vector<KeyCode>{0x70004, 0x7002C, 0x700E0, 0x70005}));
}

// Load kept both code-4 records. AddOrReplace changes only the first, and Remove takes only the
// first, so Find afterwards reaches the second one, named "2".
TEST(KeyRecordStore, DuplicatesAreReplacedAndRemovedFirstFirst) {
  KeyRecordStore store;
  ASSERT_TRUE(
      store.LoadFromText("<r code=\"4\" name=\"1\" /><r code=\"5\" /><r code=\"4\" name=\"2\" />"));
  store.AddOrReplace({4, 0, 1, 1, "new", "", {}});
  std::vector<std::string> names;
  store.ForEach([&](const KeyRecord& r) { names.push_back(r.name); });
  EXPECT_EQ(names, (std::vector<std::string>{"new", "", "2"}));
  EXPECT_TRUE(store.Remove(4));
  EXPECT_EQ(store.Find(4)->name, "2");
  EXPECT_EQ(Codes(store), (std::vector<KeyCode>{5, 4}));
  EXPECT_FALSE(store.Remove(6));
  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_FALSE(store.Find(5));
}

// A visitor returning bool stops the scan on false. It returns true for 0x70004 and false for
// 0x7002C, so 2 are visited and 0x700E0 is never reached.
TEST(KeyRecordStore, ScanStopsWhenTheVisitorSaysSo) {
  KeyRecordStore store;
  Fill(store, GoldenRecords());
  int visited = 0;
  store.ForEach([&](const KeyRecord& r) {
    ++visited;
    return r.code != 0x7002C;
  });
  EXPECT_EQ(visited, 2);
}

// This relies on nothing else in this test binary filling the shared instance first.
TEST(KeyRecordStore, ProcessWideInstanceIsOneAndStartsEmpty) {
  EXPECT_EQ(&KeyRecordStore::Instance(), &KeyRecordStore::Instance());
  EXPECT_EQ(KeyRecordStore::Instance().Count(), 0u);
}

}  // namespace
}  // namespace kb
