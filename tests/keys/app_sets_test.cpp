/*
 * Checks how per-application key sets are chosen and stored: whether an AppMatch takes a focused
 * window, which set names are accepted as file names, where a set's file lies, and how AppSetList
 * adds, renames, removes, finds, saves and loads sets. TwoSets builds the shared starting list, a
 * Browser set with two matches and a Mail set with one. Saving writes one XML file whose exact
 * bytes are compared. Reading drops any set or match that the name and match checks refuse.
 */
#include "keys/app_sets.h"

#include <gtest/gtest.h>

#include <string>

#include "support/data_files.h"

namespace kb {
namespace {

using os::FocusedWindow;

// Fields left empty are not checked. Executable and class compare as whole names, and the title
// only needs to contain the text. The "news" row shows that the title test also ignores ASCII
// case. At least an executable or a class must be given for a match to take anything.
TEST(AppMatch, TakesTheWindowsItNames) {
  const FocusedWindow firefox{"firefox", "Firefox", "News - Mozilla Firefox"};
  struct Case {
    AppMatch match;
    bool takes;
  } cases[] = {
      {{"firefox", "", ""}, true},
      {{"FIREFOX", "", ""}, true},               // ASCII case does not count
      {{"", "firefox", ""}, true},               // the class alone
      {{"firefox", "Firefox", "news"}, true},    // every field given must hold
      {{"firefox", "Firefox", "Mail"}, false},   // the title must be contained
      {{"firefox", "Chromium", ""}, false},
      {{"firefo", "", ""}, false},               // names are whole, not parts
      {{"", "", "News"}, false},                 // a title alone takes nothing
      {{"", "", ""}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Matches(c.match, firefox), c.takes)
        << c.match.executable << "|" << c.match.window_class << "|" << c.match.title;
  }
  // A Wayland toplevel has no executable: a match naming one never takes it.
  EXPECT_FALSE(Matches({"firefox", "", ""}, {"", "firefox", "x"}));
  // A match that gives only the class still takes a window that has no executable.
  EXPECT_TRUE(Matches({"", "firefox", ""}, {"", "firefox", "x"}));
}

// Set names become file names. So separators, colons, control characters and '?' are refused. So
// are dot-only names, doubled dots, a trailing dot or space, a leading space, and device names
// such as CON or LPT9, even with an extension added. kMaxSetNameBytes counts bytes: a name exactly
// that long passes and one byte more fails.
TEST(SetName, RefusesNamesThatAreNoSafeFileName) {
  struct Case {
    std::string name;
    SetNameProblem problem;
  } cases[] = {
      {"Firefox", SetNameProblem::kNone},
      {"My game 2", SetNameProblem::kNone},
      {"\xE6\xB8\xB8\xE6\x88\x8F", SetNameProblem::kNone},  // Chinese is fine
      {"a.b", SetNameProblem::kNone},
      {"", SetNameProblem::kEmpty},
      {std::string(kMaxSetNameBytes, 'x'), SetNameProblem::kNone},
      {std::string(kMaxSetNameBytes + 1, 'x'), SetNameProblem::kTooLong},
      {"../record", SetNameProblem::kBadCharacter},
      {"a/b", SetNameProblem::kBadCharacter},
      {"a\\b", SetNameProblem::kBadCharacter},
      {"c:x", SetNameProblem::kBadCharacter},
      {"a\nb", SetNameProblem::kBadCharacter},
      {"what?", SetNameProblem::kBadCharacter},
      {"..", SetNameProblem::kDots},
      {".", SetNameProblem::kDots},
      {"a..b", SetNameProblem::kDots},
      {"name.", SetNameProblem::kDots},
      {"name ", SetNameProblem::kDots},
      {" name", SetNameProblem::kDots},
      {"CON", SetNameProblem::kReserved},
      {"nul.txt", SetNameProblem::kReserved},
      {"com1", SetNameProblem::kReserved},
      {"LPT9", SetNameProblem::kReserved},
      {"com0", SetNameProblem::kNone},
      {"console", SetNameProblem::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSetName(c.name), c.problem) << "name |" << c.name << "|";
    // Every problem except kNone has a message, and kNone has none.
    EXPECT_EQ(SetNameProblemText(c.problem).empty(), c.problem == SetNameProblem::kNone);
  }
}

TEST(AppSetFile, LiesInTheRecordsFolder) {
  // A set's file is <data folder>/records/<name>.xml.
  EXPECT_EQ(AppSetFile("/data", "Firefox"), std::filesystem::path("/data/records/Firefox.xml"));
  // Names are UTF-8 whatever the system's code page for file names.
  const std::u8string chinese = AppSetFile("/data", "\xE6\xB8\xB8\xE6\x88\x8F").filename().u8string();
  // The name is compared as raw UTF-8 bytes, so no code-page conversion may alter it.
  EXPECT_EQ(std::string(chinese.begin(), chinese.end()), "\xE6\xB8\xB8\xE6\x88\x8F.xml");
}

// EXPECT_EQ inside this helper reports its failures against whichever test called it.
AppSetList TwoSets() {
  AppSetList list;
  EXPECT_EQ(list.Add({"Browser", {{"firefox", "", ""}, {"", "chromium", ""}}}), SetNameProblem::kNone);
  EXPECT_EQ(list.Add({"Mail", {{"", "thunderbird", "Write:"}}}), SetNameProblem::kNone);
  return list;
}

// After Load, Save takes no argument and writes to the path Load kept. The file is tab-indented,
// and each match writes all three attributes, empty ones included.
TEST(AppSetList, SavesAndLoadsBack) {
  test::TempDir dir;
  const AppSetList list = TwoSets();
  AppSetList saved;
  ASSERT_TRUE(saved.Load(dir.path() / kAppSetsFileName));  // missing: an empty list, path kept
  EXPECT_TRUE(saved.Sets().empty());
  for (const AppSet& set : list.Sets()) saved.Add(set);
  ASSERT_TRUE(saved.Save());
  EXPECT_TRUE(test::SameBytes(
      "<?xml version=\"1.0\"?>\n<appsets>\n\t<set name=\"Browser\">\n"
      "\t\t<match executable=\"firefox\" class=\"\" title=\"\" />\n"
      "\t\t<match executable=\"\" class=\"chromium\" title=\"\" />\n\t</set>\n"
      "\t<set name=\"Mail\">\n\t\t<match executable=\"\" class=\"thunderbird\" title=\"Write:\" />\n\t</set>\n"
      "</appsets>\n",
      test::ReadBytes(dir.path() / kAppSetsFileName)));
  AppSetList loaded;
  ASSERT_TRUE(loaded.Load(dir.path() / kAppSetsFileName));
  // The loaded sets must equal the originals, including their order.
  EXPECT_EQ(loaded.Sets(), list.Sets());
}

// Both Browser and "Firefox only" take this window. Browser wins only because it was added
// earlier.
TEST(AppSetList, FirstMatchingSetInListOrderWins) {
  AppSetList list = TwoSets();
  ASSERT_EQ(list.Add({"Firefox only", {{"firefox", "", ""}}}), SetNameProblem::kNone);
  const AppSet* set = list.SetFor({"firefox", "Firefox", ""});
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->name, "Browser");
  EXPECT_EQ(list.SetFor({"editor", "Editor", ""}), nullptr);
}

// Names clash regardless of ASCII case, so "browser" is taken by Browser. Renaming a set to its
// own name in another case is allowed, and afterwards "mail" finds it. Remove and AddMatch return
// false for a name that no set has. The refused adds leave the list at two sets.
TEST(AppSetList, RefusesUnsafeAndTakenNames) {
  AppSetList list = TwoSets();
  EXPECT_EQ(list.Add({"browser", {}}), SetNameProblem::kTaken);
  EXPECT_EQ(list.Add({"../x", {}}), SetNameProblem::kBadCharacter);
  EXPECT_EQ(list.Rename("Mail", "BROWSER"), SetNameProblem::kTaken);
  EXPECT_EQ(list.Rename("Mail", "mail"), SetNameProblem::kNone);  // its own name in another case
  EXPECT_EQ(list.Rename("mail", ".."), SetNameProblem::kDots);
  EXPECT_EQ(list.Sets().size(), 2u);
  EXPECT_TRUE(list.Remove("mail"));
  EXPECT_FALSE(list.Remove("mail"));
  EXPECT_TRUE(list.AddMatch("Browser", {"", "epiphany", ""}));
  EXPECT_FALSE(list.AddMatch("Nothing", {"", "epiphany", ""}));
  EXPECT_EQ(list.Sets()[0].matches.size(), 3u);
}

// Four things are dropped: the set whose name is a path, Game's title-only match (the set itself
// stays), "GAME" because Game already holds that name, and the nameless set.
TEST(AppSetList, ReadingDropsWhatCouldLeadOutOfTheFolder) {
  AppSetList list;
  ASSERT_TRUE(list.LoadFromText(
      "<appsets><set name=\"../../etc/passwd\"><match executable=\"x\"/></set>"
      "<set name=\"Game\"><match executable=\"game\"/><match title=\"only a title\"/></set>"
      "<set name=\"GAME\"><match executable=\"other\"/></set>"
      "<set><match executable=\"nameless\"/></set></appsets>"));
  ASSERT_EQ(list.Sets().size(), 1u);
  EXPECT_EQ(list.Sets()[0].name, "Game");
  EXPECT_EQ(list.Sets()[0].matches, (std::vector<AppMatch>{{"game", "", ""}}));
}

// A failed Load discards the sets held before but keeps the path. This holds for XML cut short, a
// wrong root element, and text that is not XML.
TEST(AppSetList, UnreadableFilesGiveAnEmptyList) {
  test::TempDir dir;
  const auto file = dir.path() / kAppSetsFileName;
  for (const std::string bytes : {"<appsets><set", "<other/>", "not xml at all"}) {
    test::WriteBytes(file, bytes);
    AppSetList list = TwoSets();
    EXPECT_FALSE(list.Load(file)) << bytes;
    EXPECT_TRUE(list.Sets().empty());
    EXPECT_EQ(list.path(), file);
  }
  // A folder standing where the file should be is not read as one.
  std::filesystem::remove(file);
  // Loading fails when a directory stands at the file's path.
  std::filesystem::create_directory(file);
  AppSetList list;
  EXPECT_FALSE(list.Load(file));
}

// An empty list writes a self-closed root, and that text reads back as an empty list.
TEST(AppSetList, AnEmptyListSavesAsAnEmptyRoot) {
  AppSetList list;
  EXPECT_EQ(list.ToText(), "<?xml version=\"1.0\"?>\n<appsets />\n");
  AppSetList again;
  EXPECT_TRUE(again.LoadFromText(list.ToText()));
  EXPECT_TRUE(again.Sets().empty());
}

}  // namespace
}  // namespace kb
