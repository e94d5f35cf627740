/*
 * Checks how MacroLibrary reads and writes its macro.xml file against golden files kept with the
 * test data. GoldenLibrary builds in code the library that the golden file holds, so saving it
 * must reproduce the file byte for byte and loading the file must give that library back. Load
 * records the library's path even when the file is missing or bad, and the tests use this to point
 * Save at a temporary folder. The lenient cases feed text through LoadFromText. The bad-file and
 * truncation tests require that a refused load leaves groups and settings as they were.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "macros/macro_library.h"
#include "support/data_files.h"

namespace kb {
namespace {

// Golden files sit in the macros folder under the shared test data directory.
std::filesystem::path Golden(const std::string& name) {
  return test::TestDataDir() / "macros" / name;
}

// The library the golden macro.xml holds.
MacroLibrary GoldenLibrary() {
  MacroLibrary library;
  // These values, including the empty combination text, are what the golden file stores for the
  // settings. Changing any one of them breaks both the byte comparison and the load test.
  library.settings() = MacroSettings{3, 5, 25, 1, 2, 4, 0x70004, 1, 7, {}};
  // Three groups. The first has a press and a release event. The second mixes non-ASCII bytes with
  // every markup character in its name and has no events. The third has an empty name and an event
  // whose delay is 0xFFFFFFFF.
  library.mutable_groups() = {MacroGroup("Group 0", {{0x70004, 1, 12, "A"}, {0x70004, 0, 0, "A"}}),
                              MacroGroup("\xE7\xA9\xBA\xE7\xBB\x84 <&> \"q\" 'a'"),
                              MacroGroup("", {{0xC00EA, 1, 0xFFFFFFFF, "Volume Down"}})};
  return library;
}

TEST(MacroFile, SavesTheGoldenLayoutByteForByte) {
  test::TempDir dir;
  MacroLibrary library = GoldenLibrary();
  // The return value is ignored because the file is expected not to exist yet.
  library.Load(dir / "macro.xml");  // missing: only sets the path
  ASSERT_TRUE(library.Save());
  // SameBytes compares raw bytes, so the golden file fixes indentation, line endings and attribute
  // order in the output.
  EXPECT_TRUE(
      test::SameBytes(test::ReadBytes(Golden("macro.xml")), test::ReadBytes(dir / "macro.xml")));
}

TEST(MacroFile, EmptyLibrarySavesDefaultsAndAnEmptyMacroElement) {
  MacroLibrary library;
  // ToText produces the file text without touching the disk. For a default library it must equal
  // the golden empty file.
  EXPECT_TRUE(test::SameBytes(test::ReadBytes(Golden("macro_empty.xml")), library.ToText()));
}

TEST(MacroFile, LoadsTheGoldenFile) {
  MacroLibrary library;
  ASSERT_TRUE(library.Load(Golden("macro.xml")));
  const MacroLibrary expected = GoldenLibrary();
  EXPECT_EQ(library.settings(), expected.settings());
  EXPECT_EQ(library.groups(), expected.groups());
  // A successful load also records where the file came from.
  EXPECT_EQ(library.path(), Golden("macro.xml"));
}

TEST(MacroFile, RoundTripKeepsEveryNameAndValue) {
  MacroLibrary library;
  library.settings() =
      MacroSettings{-1,    std::numeric_limits<std::int32_t>::min(), 0, 2, -7, 99, 0xFFFFFFFF,
                    12345, std::numeric_limits<std::int32_t>::max(), "224:10, 225:10, 14:10"};
  // Each name tests one hazard for the writer and reader: markup characters, text that already
  // looks like entity references and must come back literally, tab, newline and carriage return,
  // leading and trailing spaces, and the empty string.
  const std::vector<std::string> tricky{"\xE5\xBD\x95\xE5\x88\xB6\xE5\xAE\x8F",  // Chinese
                                        "a < b && c > \"d\" 'e'",
                                        "&amp; &#60; literally",
                                        "tab\there, line\nbreak, return\r.",
                                        "  padded  ",
                                        ""};
  for (const std::string& name : tricky) {
    // Each group gets two events. The first is named like the group, with all-ones code and state.
    // The second has an all-ones delay. Together they push every event field to both ends of its
    // range.
    library.mutable_groups().push_back(
        MacroGroup(name, {{0xFFFFFFFF, 0xFFFFFFFF, 0, name}, {0, 0, 0xFFFFFFFF, ""}}));
  }
  library.mutable_groups().push_back(MacroGroup("no events"));

  test::TempDir dir;
  // The copy is saved and a fresh library loads the file. Comparing against the untouched original
  // then shows that nothing depends on state kept in memory.
  MacroLibrary saved = library;
  saved.Load(dir / "macro.xml");
  ASSERT_TRUE(saved.Save());
  MacroLibrary loaded;
  ASSERT_TRUE(loaded.Load(dir / "macro.xml"));
  EXPECT_EQ(loaded.settings(), library.settings());
  EXPECT_EQ(loaded.groups(), library.groups());
}

// Reading is lenient: any tag under "macro" is a group, any tag under a group
// an event, missing attributes read as 0 or empty.
struct LenientCase {
  std::string title;
  std::string body;  // after the declaration
  // The groups the library must hold after loading. The test's starting group "old" appears in
  // none of them, so every case that loads replaces the group list.
  std::vector<MacroGroup> groups;
  MacroSettings settings;  // starting from MacroSettings{} with repeat 9 preset
};
// gtest prints a failing parameter through this overload, so failures show the case title instead
// of raw bytes.
void PrintTo(const LenientCase& c, std::ostream* os) { *os << c.title; }

// Starts from the defaults with repeat set to 9, so a case can tell settings left alone from
// settings read back as zero.
MacroSettings Preset() {
  MacroSettings s;
  s.repeat = 9;
  return s;
}

// What a config element reads as when all its attributes are missing: every number 0 and no
// combination text.
MacroSettings ZeroSettings() { return MacroSettings{0, 0, 0, 0, 0, 0, 0, 0, 0, {}}; }

// Copies the settings and sets one int32 field through a pointer to member. For example,
// With(ZeroSettings(), &MacroSettings::type, 1) gives all zeros except type 1.
MacroSettings With(MacroSettings s, std::int32_t MacroSettings::*field, std::int32_t value) {
  s.*field = value;
  return s;
}

class LenientReading : public ::testing::TestWithParam<LenientCase> {};

// Every case starts from repeat 9 and a single group named old. The expected values then show
// which parts of the text replaced the library's state.
TEST_P(LenientReading, Loads) {
  MacroLibrary library;
  library.settings() = Preset();
  library.mutable_groups() = {MacroGroup("old")};
  // The declaration is prepended here, so each case body holds only elements.
  ASSERT_TRUE(library.LoadFromText("<?xml version=\"1.0\"?>\n" + GetParam().body));
  EXPECT_EQ(library.groups(), GetParam().groups);
  EXPECT_EQ(library.settings(), GetParam().settings);
}

// A config element zeroes every setting before reading its attributes, while a missing config
// leaves the preset. Only the first top-level macro and config count. A macro element nested under
// another root is ignored, and text nodes make no groups or events.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientReading,
    ::testing::Values(
        LenientCase{"MissingRepeatReadsZero",
                    "<config type=\"1\" /><macro />",
                    {},
                    With(ZeroSettings(), &MacroSettings::type, 1)},
        LenientCase{"NoConfigKeepsValues",
                    "<macro><group name=\"g\" /></macro>",
                    {MacroGroup("g")},
                    Preset()},
        LenientCase{"OtherTagsStillLoad",
                    "<macro><g name=\"x\"><e code=\"4\" state=\"1\" delay=\"2\" name=\"n\" /></g>"
                    "<h /></macro>",
                    {MacroGroup("x", {{4, 1, 2, "n"}}), MacroGroup("")},
                    Preset()},
        LenientCase{"MissingAttributesReadZero",
                    "<macro><group><item /></group></macro>",
                    {MacroGroup("", {{0, 0, 0, ""}})},
                    Preset()},
        LenientCase{"NumbersLikeTheCLibrary",
                    "<macro><group><item code=\"12x\" state=\"-1\" delay=\"99999999999\" /></group>"
                    "</macro><config skcode=\"-1\" repeat=\"abc\" group=\" 7\" />",
                    {MacroGroup("", {{12, 0xFFFFFFFF, 0xFFFFFFFF, ""}})},
                    [] {
                      // Numbers read like C conversions. Code "12x" stops at the x and gives 12.
                      // State "-1" and skcode "-1" wrap to 0xFFFFFFFF, and a delay beyond 32 bits
                      // also reads 0xFFFFFFFF. Repeat "abc" reads 0, and group " 7" with a leading
                      // space reads 7.
                      MacroSettings s = ZeroSettings();
                      s.skcode = 0xFFFFFFFF;
                      s.group = 7;
                      return s;
                    }()},
        LenientCase{"FirstMacroAndConfigOnly",
                    "<config delay=\"3\" /><macro><a /></macro><macro><b /><c /></macro><config "
                    "delay=\"4\" />",
                    {MacroGroup("")},
                    With(ZeroSettings(), &MacroSettings::delay, 3)},
        LenientCase{"NoMacroElementMeansNoGroups",
                    "<config repeat=\"2\" />",
                    {},
                    With(ZeroSettings(), &MacroSettings::repeat, 2)},
        LenientCase{
            "NestedElementsAreNotTopLevel", "<root><macro><group /></macro></root>", {}, Preset()},
        LenientCase{"TextBetweenGroupsIsNoGroup",
                    "<macro>text<group name=\"g\">more</group></macro>",
                    {MacroGroup("g")},
                    Preset()},
        LenientCase{"OwnCombinationAsWritten",
                    "<config function=\"-1\" combo=\"224:10, 14:10\" /><macro />",
                    {},
                    [] {
                      // The combination text is kept exactly as written, including the spaces
                      // after commas, and function may be negative.
                      MacroSettings s = ZeroSettings();
                      s.function = -1;
                      s.combo = "224:10, 14:10";
                      return s;
                    }()},
        LenientCase{"OutOfRangeValuesStay",
                    "<config mode=\"7\" group=\"50\" type=\"-3\" /><macro />",
                    {},
                    [] {
                      // Nothing is clamped on reading: mode 7, group 50 and type -3 stay as
                      // written.
                      MacroSettings s = ZeroSettings();
                      s.mode = 7;
                      s.group = 50;
                      s.type = -3;
                      return s;
                    }()}),
    [](const auto& info) { return info.param.title; });

TEST(MacroFile, BadFilesLeaveTheLibraryAndReportFalse) {
  const std::string golden = test::ReadBytes(Golden("macro.xml"));
  // Inputs that must be refused: empty input, binary bytes, an unclosed group, plain text, a
  // declaration with no element, an unterminated tag, a megabyte of '<' characters, and a valid
  // document encoded as UTF-16.
  std::vector<std::string> bad{"",
                               "\x00\x01\x02\xFF",
                               "<macro><group></macro>",
                               "not xml at all",
                               "<?xml version=\"1.0\"?>\n",
                               "<macro",
                               std::string(1 << 20, '<'),
                               test::AsciiAsUtf16("<macro><group name=\"g\" /></macro>")};
  // Prefixes of the golden file cut after 10 bytes, at half its size and 3 bytes short of the end
  // must be refused too.
  for (std::size_t n : {std::size_t{10}, golden.size() / 2, golden.size() - 3})
    bad.push_back(golden.substr(0, n));
  test::TempDir dir;
  for (const std::string& bytes : bad) {
    test::WriteBytes(dir / "macro.xml", bytes);
    MacroLibrary library = GoldenLibrary();
    // The first 40 bytes of the input identify the failing case.
    EXPECT_FALSE(library.Load(dir / "macro.xml")) << bytes.substr(0, 40);
    EXPECT_EQ(library.groups(), GoldenLibrary().groups());
    EXPECT_EQ(library.settings(), GoldenLibrary().settings());
    // Even a refused load records the new path, so a later Save would write there.
    EXPECT_EQ(library.path(), dir / "macro.xml");
  }
}

TEST(MacroFile, EveryTruncationLoadsOrFailsCleanly) {
  const std::string golden = test::ReadBytes(Golden("macro.xml"));
  // Tries every prefix from empty up to the whole file, since n reaches golden.size(). A prefix
  // may load, but it must never produce more than the golden file's three groups.
  for (std::size_t n = 0; n <= golden.size(); ++n) {
    MacroLibrary library;
    if (library.LoadFromText(golden.substr(0, n))) {
      EXPECT_LE(library.GroupCount(), 3);
    }
  }
}

TEST(MacroFile, HugeNamesRoundTrip) {
  MacroLibrary library;
  // 4 << 20 gives a name of 4194304 bytes, used for both the group and its event.
  const std::string huge(4 << 20, 'n');
  library.mutable_groups().push_back(MacroGroup(huge, {{1, 1, 1, huge}}));
  MacroLibrary loaded;
  ASSERT_TRUE(loaded.LoadFromText(library.ToText()));
  EXPECT_EQ(loaded.groups(), library.groups());
}

TEST(MacroFile, MissingFileKeepsStateAndTheFirstSaveCreatesIt) {
  test::TempDir dir;
  MacroLibrary library = GoldenLibrary();
  // A missing file is reported as a failure but leaves the three groups in place. The path it
  // recorded lets the first Save create the file.
  EXPECT_FALSE(library.Load(dir / "macro.xml"));
  EXPECT_EQ(library.GroupCount(), 3);
  ASSERT_TRUE(library.Save());
  EXPECT_TRUE(
      test::SameBytes(test::ReadBytes(Golden("macro.xml")), test::ReadBytes(dir / "macro.xml")));
}

TEST(MacroFile, FailedSaveKeepsTheOldFileAndTheLibrary) {
  test::TempDir dir;
  MacroLibrary library = GoldenLibrary();
  // The folder "gone" does not exist, and Save does not create missing parent folders, so it
  // fails.
  library.Load(dir / "gone" / "macro.xml");
  EXPECT_FALSE(library.Save());
  EXPECT_EQ(library.GroupCount(), 3);

  // A folder standing where the file goes makes the final rename fail.
  std::filesystem::create_directory(dir / "macro.xml");
  library.Load(dir / "macro.xml");
  EXPECT_FALSE(library.Save());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "macro.xml"));
  // Only the blocking folder remains, so the failed save left no temporary file behind.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"macro.xml"});
  EXPECT_EQ(library.groups(), GoldenLibrary().groups());
}

}  // namespace
}  // namespace kb
