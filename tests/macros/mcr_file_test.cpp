/*
 * Tests the .mcr exchange files that carry macro groups into and out of the program.
 * WriteMacroFile saves one group. ReadMacroFile returns the groups it found together with a
 * MacroFileError, and it checks the file name's extension before the content. ParseMacroFileText
 * and MacroFileText do the same parsing and writing on text. Each refused file shown yields no
 * groups and a reason text that is one non-empty line, and events and unknown tags read as
 * leniently as in macro.xml.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "macros/macro_file.h"
#include "support/data_files.h"

namespace kb {
namespace {

// Every character XML must escape, Chinese text, and events whose fields
// reach the ends of their ranges.
MacroGroup Awkward() {
  // The group name and one event name carry every markup character next to non-ASCII bytes. The
  // second event's delay is 0xFFFFFFFF, and the third event has an empty name.
  return MacroGroup("\xE5\xAE\x8F\xE7\xBB\x84 <&> \"q\" 'a'",
                    {{0x70004, 1, 12, "A"},
                     {0xC00EA, 0, 0xFFFFFFFF, "\xE9\x9F\xB3\xE9\x87\x8F <&\"'>"},
                     {0x700E0, 1, 0, ""}});
}

TEST(MacroFileExchange, ExportedGroupImportsEqual) {
  test::TempDir dir;
  // An empty group and a group with an empty name must also read back whole, so an empty name
  // attribute does not count as a missing one.
  for (const MacroGroup& group : {Awkward(), MacroGroup("empty"), MacroGroup("")}) {
    SCOPED_TRACE(group.name);
    const auto file = dir / "group.mcr";
    // The same file name is reused on each pass, so each write replaces the previous one.
    ASSERT_TRUE(WriteMacroFile(file, group));
    const MacroFileContent read = ReadMacroFile(file);
    ASSERT_EQ(read.error, MacroFileError::kNone);
    ASSERT_EQ(read.groups.size(), 1u);
    EXPECT_EQ(read.groups[0], group);
  }
  // Writing goes through a temporary file, which must be gone after a successful write.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"group.mcr"}) << "no temporary file is left";
}

// The group element is written by the same writer as macro.xml's, one
// level under a "macro" root.
TEST(MacroFileExchange, FileIsTheMacroElementWithTheGroupAsMacroXmlWritesIt) {
  MacroLibrary library;
  library.mutable_groups() = {Awkward()};
  const std::string xml = library.ToText();
  // The slice runs from the tab before the group element up to the closing macro tag. It keeps the
  // group's indentation and its trailing newline.
  const std::string group = xml.substr(xml.find("\t<group"), xml.find("</macro>") - xml.find("\t<group"));
  // An .mcr file is the declaration and a macro root holding just this group, with no config
  // element.
  EXPECT_EQ(MacroFileText(Awkward()), "<?xml version=\"1.0\"?>\n<macro>\n" + group + "</macro>\n");
}

TEST(MacroFileExchange, ImportKeepsFileOrderOfSeveralGroups) {
  // 458756 is 0x70004 written in decimal. An element named "other" still counts as a group and
  // supplies its name.
  const MacroFileContent read = ParseMacroFileText(
      "<macro><group name=\"one\"><item code=\"458756\" state=\"1\" delay=\"5\" name=\"A\"/></group>"
      "<other name=\"two\"/><group name=\"three\"/></macro>");
  ASSERT_EQ(read.error, MacroFileError::kNone);
  const std::vector<MacroGroup> expected{MacroGroup("one", {{0x70004, 1, 5, "A"}}), MacroGroup("two"),
                                         MacroGroup("three")};
  EXPECT_EQ(read.groups, expected);
}

TEST(MacroFileExchange, MalformedEventsReadAsLenientlyAsMacroXml) {
  const MacroFileContent read = ParseMacroFileText(
      "<macro><group name=\"g\"><x code=\"12abc\" delay=\"-1\"/><item/></group></macro>");
  ASSERT_EQ(read.error, MacroFileError::kNone);
  const std::vector<MacroEvent> expected{{12, 0, 0xFFFFFFFF, ""}, {0, 0, 0, ""}};
  EXPECT_EQ(read.groups.at(0).events(), expected);
}

// A file name, the bytes it holds, and the error ReadMacroFile must return for it.
struct Refusal {
  std::string name;
  std::string file;
  std::string bytes;
  MacroFileError error;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class MacroFileRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(MacroFileRefusal, RefusesWithItsReason) {
  test::TempDir dir;
  const auto file = dir / GetParam().file;
  test::WriteBytes(file, GetParam().bytes);
  const MacroFileContent read = ReadMacroFile(file);
  EXPECT_EQ(read.error, GetParam().error);
  // A refusal yields no groups, even when valid groups came before the fault.
  EXPECT_TRUE(read.groups.empty());
  const std::string_view reason = MacroFileErrorText(read.error);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find('\n'), std::string_view::npos) << "one line";
}

// Valid content, so the extension cases fail on the name alone.
const std::string kGood = "<macro><group name=\"g\"/></macro>";

// The extension is refused before anything is read. An empty file counts as not XML, and the first
// element must be named macro, so macro.xml's layout with config first is refused. A file with no
// group is refused. One group without a name attribute refuses the whole file, even after a named
// group.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacroFileRefusal,
    ::testing::Values(Refusal{"OtherExtension", "g.xml", kGood, MacroFileError::kExtension},
                      Refusal{"NoExtension", "mcr", kGood, MacroFileError::kExtension},
                      Refusal{"ExtensionOnlyInside", "g.mcr.txt", kGood, MacroFileError::kExtension},
                      Refusal{"NotXml", "g.mcr", "just some text <", MacroFileError::kNotXml},
                      Refusal{"EmptyFile", "g.mcr", "", MacroFileError::kNotXml},
                      Refusal{"MacroXmlIsNotAMacroFile", "g.mcr",
                              "<config type=\"0\"/><macro><group name=\"g\"/></macro>",
                              MacroFileError::kNoMacroRoot},
                      Refusal{"OtherRoot", "g.mcr", "<macros><group name=\"g\"/></macros>",
                              MacroFileError::kNoMacroRoot},
                      Refusal{"NoGroup", "g.mcr", "<macro/>", MacroFileError::kNoGroups},
                      Refusal{"GroupWithoutName", "g.mcr",
                              "<macro><group name=\"a\"/><group><item code=\"4\"/></group></macro>",
                              MacroFileError::kGroupWithoutName}),
    [](const auto& info) { return info.param.name; });

// Only the text after the last dot of the final path component counts, compared without regard to
// case. WithMacroFileExtension keeps an extension that is already present, .MCR included, and
// otherwise appends .mcr. So /a/g.txt becomes /a/g.txt.mcr, and the dot in the folder a.mcr is
// ignored.
TEST(MacroFileExchange, ExtensionIsTheTextAfterTheLastDotInAnyCase) {
  struct Case {
    const char* chosen;
    bool has;
    const char* written;
  };
  for (const Case& c : {Case{"/a/g.mcr", true, "/a/g.mcr"}, Case{"/a/g.MCR", true, "/a/g.MCR"},
                        Case{"/a/g", false, "/a/g.mcr"}, Case{"/a/g.txt", false, "/a/g.txt.mcr"},
                        Case{"/a.mcr/g", false, "/a.mcr/g.mcr"}, Case{"/a/g.mcrx", false, "/a/g.mcrx.mcr"}}) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(HasMacroFileExtension(c.chosen), c.has);
    EXPECT_EQ(WithMacroFileExtension(c.chosen), std::filesystem::path(c.written));
  }
}

TEST(MacroFileExchange, MissingFileAndFolderAreUnreadable) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "folder.mcr");
  // Both names pass the extension check, but neither gives file content to read, so both are
  // kUnreadable.
  EXPECT_EQ(ReadMacroFile(dir / "missing.mcr").error, MacroFileError::kUnreadable);
  EXPECT_EQ(ReadMacroFile(dir / "folder.mcr").error, MacroFileError::kUnreadable);
}

TEST(MacroFileExchange, FailedWriteLeavesWhatStoodThere) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "taken.mcr");
  // A folder standing in the way and missing parent folders both make the write fail; parent
  // folders are not created.
  EXPECT_FALSE(WriteMacroFile(dir / "taken.mcr", MacroGroup("g")));
  EXPECT_FALSE(WriteMacroFile(dir / "no" / "such" / "folder.mcr", MacroGroup("g")));
  // The folder in the way survives the failed write.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.mcr"));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"taken.mcr"}) << "no temporary file is left";
}

}  // namespace
}  // namespace kb
