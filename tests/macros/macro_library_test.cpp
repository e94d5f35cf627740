/*
 * Tests MacroLibrary's group-list operations and MacroGroup's event operations. The fixture loads
 * a path in a temporary folder where no file exists, which only records the path. Every operation
 * that saves therefore writes there, and SavedNames reads the file back into a second library.
 * Direct edits through mutable_groups and settings do not save. The tests use this to set up a
 * state and then check whether a single call wrote it.
 */
#include "macros/macro_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/data_files.h"

namespace kb {
namespace {

std::vector<std::string> Names(const MacroLibrary& library) {
  std::vector<std::string> names;
  for (const MacroGroup& g : library.groups()) names.push_back(g.name);
  return names;
}

// A library whose path lies in a temporary folder, so every save is visible.
class MacroLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { library.Load(file()); }
  std::filesystem::path file() const { return dir / "macro.xml"; }
  // Loads the file into a fresh library, so the names returned are what was last saved rather than
  // what this library holds.
  std::vector<std::string> SavedNames() const {
    MacroLibrary reread;
    EXPECT_TRUE(reread.Load(file()));
    return Names(reread);
  }

  test::TempDir dir;
  MacroLibrary library;
};

// The names present before AddGroup, and the name AddGroup must then choose.
struct NamingCase {
  std::vector<std::string> existing;
  std::string next;
};

TEST_F(MacroLibraryTest, GeneratedNamesSkipTakenOnesCountingFromTheGroupCount) {
  // AddGroup tries "Group N" with N equal to the group count and counts up while that name is
  // taken, comparing case-sensitively. With Group 2, Group 3 and Group 4 it tries 3, then 4, and
  // takes Group 5. With "group 2" and "x" it takes Group 2 at once.
  const std::vector<NamingCase> cases{
      {{}, "Group 0"},
      {{"Group 0", "Group 1"}, "Group 2"},
      {{"Group 1"}, "Group 2"},
      {{"Group 1", "Group 2"}, "Group 3"},
      {{"group 2", "x"}, "Group 2"},
      {{"Group 2", "Group 3", "Group 4"}, "Group 5"},
  };
  for (const NamingCase& c : cases) {
    // Editing mutable_groups directly saves nothing, so the file shows only what AddGroup writes.
    library.mutable_groups().clear();
    for (const std::string& name : c.existing) library.mutable_groups().push_back(MacroGroup(name));
    const int index = library.AddGroup();
    // AddGroup appends, so the index it returns is the old group count.
    ASSERT_EQ(index, static_cast<int>(c.existing.size()));
    EXPECT_EQ(library.GetGroup(index)->name, c.next);
    EXPECT_EQ(library.GetGroup(index)->EventCount(), 0);
    // AddGroup saves the whole list, not just the new group.
    EXPECT_EQ(SavedNames(), Names(library));
  }
}

TEST_F(MacroLibraryTest, DeletingGroupZeroThenAddingYieldsGroupTwo) {
  library.AddGroup();
  library.AddGroup();
  // Deleting saves, leaving only Group 1 in the file. With one group left, AddGroup tries Group 1,
  // finds it taken and takes Group 2.
  ASSERT_TRUE(library.DeleteGroup(0));
  EXPECT_EQ(SavedNames(), std::vector<std::string>{"Group 1"});
  library.AddGroup();
  EXPECT_EQ(Names(library), (std::vector<std::string>{"Group 1", "Group 2"}));
}

TEST_F(MacroLibraryTest, DeleteOutOfRangeChangesNothing) {
  library.AddGroup();
  // With one group, both index 1 and index -1 are out of range and return false.
  EXPECT_FALSE(library.DeleteGroup(1));
  EXPECT_FALSE(library.DeleteGroup(-1));
  EXPECT_EQ(library.GroupCount(), 1);
}

TEST_F(MacroLibraryTest, RenameSavesOnlyARealChange) {
  library.AddGroup();
  library.AddGroup();
  // With the file removed, any later save would recreate it, so its absence shows that nothing
  // saved.
  std::filesystem::remove(file());
  // Renaming to the same name is no change: the call returns false and nothing is written.
  EXPECT_FALSE(library.RenameGroup(0, "Group 0"));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(library.RenameGroup(2, "x"));
  EXPECT_FALSE(library.RenameGroup(-1, "x"));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(library.RenameGroup(0, "group 0"));  // case counts
  EXPECT_TRUE(library.RenameGroup(1, "group 0"));  // duplicates allowed
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"group 0", "group 0"}));
}

TEST_F(MacroLibraryTest, NegativeIndexMeansTheCurrentGroup) {
  library.AddGroup();
  library.AddGroup();
  library.settings().group = 1;
  // A negative index selects settings().group. With two groups, a current group of 2 or -4 gives
  // null, and so does an explicit index 2.
  EXPECT_EQ(library.GetGroup(-1), library.GetGroup(1));
  library.settings().group = 2;
  EXPECT_EQ(library.GetGroup(-1), nullptr);
  library.settings().group = -4;
  EXPECT_EQ(library.GetGroup(-1), nullptr);
  EXPECT_EQ(library.GetGroup(2), nullptr);
}

TEST_F(MacroLibraryTest, ResetRestoresDefaultsWithoutSaving) {
  library.AddGroup();
  library.settings() = MacroSettings{1, 2, 3, 1, 5, 6, 7, 8, 9, "224:10"};
  // Reset does not save: the file still holds Group 0 from AddGroup, and the path is kept.
  library.Reset();
  EXPECT_EQ(library.settings(), MacroSettings{});
  EXPECT_EQ(library.GroupCount(), 0);
  EXPECT_EQ(SavedNames(), std::vector<std::string>{"Group 0"});
  EXPECT_EQ(library.path(), file());
}

TEST(MacroLibrary, ProcessWideInstanceStartsWithDefaults) {
  MacroLibrary& library = MacroLibrary::Instance();
  // Instance returns the same object on every call.
  EXPECT_EQ(&library, &MacroLibrary::Instance());
  EXPECT_EQ(library.settings(), MacroSettings{});
  EXPECT_EQ(library.GroupCount(), 0);
}

// Group operations.
MacroGroup ThreeEvents() {
  // Codes 1, 2 and 3 make the order after a move easy to compare.
  return MacroGroup("g", {{1, 1, 0, "a"}, {2, 1, 0, "b"}, {3, 1, 0, "c"}});
}

std::vector<KeyCode> Codes(const MacroGroup& group) {
  std::vector<KeyCode> codes;
  for (const MacroEvent& e : group.events()) codes.push_back(e.code);
  return codes;
}

TEST(MacroGroup, MovesStopAtTheEnds) {
  struct Move {
    bool up;
    int index;
    bool moved;
    std::vector<KeyCode> after;
  };
  // Up swaps an event with the previous one and down with the next. Moving up at index 0, down at
  // the last index 2, or any index outside 0..2 returns false and leaves the order 1, 2, 3.
  const std::vector<Move> moves{{true, 0, false, {1, 2, 3}},  {true, 3, false, {1, 2, 3}},
                                {true, -1, false, {1, 2, 3}}, {true, 2, true, {1, 3, 2}},
                                {false, 2, false, {1, 2, 3}}, {false, -1, false, {1, 2, 3}},
                                {false, 0, true, {2, 1, 3}},  {false, 1, true, {1, 3, 2}}};
  for (const Move& m : moves) {
    MacroGroup group = ThreeEvents();
    EXPECT_EQ(m.up ? group.MoveEventUp(m.index) : group.MoveEventDown(m.index), m.moved)
        << (m.up ? "up " : "down ") << m.index;
    EXPECT_EQ(Codes(group), m.after) << (m.up ? "up " : "down ") << m.index;
  }
}

TEST(MacroGroup, EventAccessAndRemoval) {
  MacroGroup group = ThreeEvents();
  EXPECT_EQ(group.GetEvent(-1), nullptr);
  EXPECT_EQ(group.GetEvent(3), nullptr);
  EXPECT_EQ(group.GetEvent(2)->name, "c");
  // Out-of-range deletes are ignored, so three events remain.
  group.DeleteEvent(3);
  group.DeleteEvent(-1);
  EXPECT_EQ(group.EventCount(), 3);
  group.DeleteEvent(1);
  EXPECT_EQ(Codes(group), (std::vector<KeyCode>{1, 3}));
  group.AppendEvent({9, 0, 5, "z"});
  EXPECT_EQ(Codes(group), (std::vector<KeyCode>{1, 3, 9}));
  // ClearEvents reports whether there was anything to clear.
  EXPECT_TRUE(group.ClearEvents());
  EXPECT_FALSE(group.ClearEvents());
  EXPECT_EQ(group.EventCount(), 0);
}

}  // namespace
}  // namespace kb
