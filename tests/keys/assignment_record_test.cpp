/*
 * Checks BuildAssignmentRecord, which turns the library's current choice for one key into a
 * KeyRecord, or into nothing. Type 0 copies a macro group, 1 a single key, 2 an entry from the
 * funkey list, and 3 an entry from the combkey list. Config supplies two funkey entries and three
 * combkey entries, one with no code and one with the largest delay. Choice points group, media and
 * function all at the same index, so one number selects the entry for whichever type is set.
 */
#include "keys/assignment_record.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kb {
namespace {

// Keyboard page 0x07, usage 0x09.
constexpr KeyCode kKeyF = MakeKeyCode(0x07, 0x09);

AppConfig Config() {
  AppConfig config;
  EXPECT_TRUE(config.LoadFromText(
      "<funkey><key name=\"Mute\" code=\"c00e2\" /><key name=\"Volume Up\" code=\"c00e9\" /></funkey>"
      "<combkey><key name=\"Copy (Ctrl+C)\" code=\"224:10, 6:10\" /><key name=\"Nothing\" />"
      "<key name=\"Wide\" code=\"300:2147483647\" /></combkey>"));
  return config;
}

MacroLibrary Library(MacroSettings settings) {
  MacroLibrary library;
  library.settings() = settings;
  library.mutable_groups() = {MacroGroup("first", {{0x70004, 1, 7, "A"}, {0x70004, 0, 0, "A"}}),
                              MacroGroup("\xE5\xAE\x8F <&>", {{0x70005, 1, 3, "B"}})};
  return library;
}

MacroSettings Choice(std::int32_t type, std::int32_t index, std::uint32_t skcode = 0) {
  MacroSettings s;
  s.type = type;
  s.repeat = 4;
  s.group = index;
  s.media = index;
  s.function = index;
  s.skcode = skcode;
  return s;
}

struct Case {
  std::string name;
  MacroSettings choice;
  std::optional<KeyRecord> expected;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Fills the parts every case shares, the key kKeyF and its name "F", and stores the play mode as
// its integer.
KeyRecord Expected(std::int32_t type, PlayMode play, std::int32_t repeat, std::string group,
                   std::vector<MacroEvent> items) {
  return KeyRecord{kKeyF, type, static_cast<std::int32_t>(play), repeat, "F", std::move(group), std::move(items)};
}

class AssignmentRecord : public ::testing::TestWithParam<Case> {};

TEST_P(AssignmentRecord, BuildsWhatTheChoiceSays) {
  const MacroLibrary library = Library(GetParam().choice);
  EXPECT_EQ(BuildAssignmentRecord(library, Config(), kKeyF, "F"), GetParam().expected);
}

// Only macros keep the choice's repeat of 4; the other types get 1. A single key's name comes from
// the catalogue ("C" for 0x70006), and a key with no catalogue row gets an empty name. In Wide,
// the delay 2147483647 plus 1 is kept as 0x80000000 without wrapping, and the release keeps
// 0x7FFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Types, AssignmentRecord,
    ::testing::Values(
        Case{"MacroCopiesTheGroup", Choice(0, 1),
             Expected(0, PlayMode::Macro, 4, "\xE5\xAE\x8F <&>", {{0x70005, 1, 3, "B"}})},
        Case{"MacroGroupPastTheEnd", Choice(0, 2), std::nullopt},
        Case{"MacroNegativeGroup", Choice(0, -1), std::nullopt},
        Case{"SingleKey", Choice(1, 0, 0x70006),
             Expected(1, PlayMode::DirectKey, 1, "C", {{0x70006, 0, 0, ""}})},
        Case{"SingleKeyWithoutCatalogueRow", Choice(1, 0, 0x7FFFF),
             Expected(1, PlayMode::DirectKey, 1, "", {{0x7FFFF, 0, 0, ""}})},
        Case{"MediaKey", Choice(2, 1), Expected(2, PlayMode::DirectKey, 1, "Volume Up", {{0xC00E9, 0, 0, ""}})},
        Case{"MediaKeyPastTheEnd", Choice(2, 2), std::nullopt},
        Case{"MediaKeyNegative", Choice(2, -1), std::nullopt},
        // Presses in step order with delay + 1, then releases in the same order.
        Case{"CombinationCtrlC", Choice(3, 0),
             Expected(3, PlayMode::Combination, 1, "Copy (Ctrl+C)",
                      {{224, 1, 11, ""}, {6, 1, 11, ""}, {224, 0, 10, ""}, {6, 0, 10, ""}})},
        Case{"CombinationWithoutSteps", Choice(3, 1), std::nullopt},
        Case{"CombinationLargestDelay", Choice(3, 2),
             Expected(3, PlayMode::Combination, 1, "Wide", {{300, 1, 0x80000000u, ""}, {300, 0, 0x7FFFFFFF, ""}})},
        Case{"CombinationPastTheEnd", Choice(3, 3), std::nullopt},
        Case{"UnknownType", Choice(4, 0), std::nullopt},
        Case{"NegativeType", Choice(-1, 0), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The record keeps copies: a later change of the group does not reach it.
TEST(AssignmentRecordCopies, LaterEditsOfTheGroupDoNotReachTheRecord) {
  // Group 0 is cleared and renamed after the build. The record must still hold the two events and
  // the name "first".
  MacroLibrary library = Library(Choice(0, 0));
  const auto record = BuildAssignmentRecord(library, Config(), kKeyF, "F");
  ASSERT_TRUE(record);
  library.GetGroup(0)->ClearEvents();
  library.GetGroup(0)->name = "renamed";
  EXPECT_EQ(record->items.size(), 2u);
  EXPECT_EQ(record->group, "first");
}

}  // namespace
}  // namespace kb
