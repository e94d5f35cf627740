// The macro dialog: its opening, its commands and the driver requests of
// its tab changes.
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "dialog_fixture.h"
#include "contracts/filter_protocol.h"
#include "platform/ui/combobox.h"
#include "platform/ui/edit.h"
#include "platform/ui/listview.h"
#include "platform/ui/tabctrl.h"

namespace kb::test {
namespace {

using macros::MacroRecordDlg;
using Codes = std::vector<std::uint32_t>;
// These are driver request sequences: a restart is the two reset requests, and a restart with
// capture adds the capture request after them.
const Codes kRestart{IOCTL_RESET_FIRST, IOCTL_RESET_SECOND};
const Codes kRestartAndCapture{IOCTL_RESET_FIRST, IOCTL_RESET_SECOND, IOCTL_CAPTURE_REQUEST};
// Concatenates a sequence with itself: {a, b} becomes {a, b, a, b}.
Codes Twice(const Codes& c) {
  Codes r = c;
  r.insert(r.end(), c.begin(), c.end());
  return r;
}

// --- opening ---

struct GroupCase {
  const char* name;
  int groups;
  int stored;
  int selected;  // row selected and group afterwards; -1: none
  int stored_after;
};
// Gives each parameter its name in gtest's output instead of raw bytes.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class OpeningGroup : public DialogTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(OpeningGroup, StoredGroupOutOfRangeFallsBackToTheFirst) {
  const GroupCase& c = GetParam();
  MakeGroups(std::vector<int>(static_cast<std::size_t>(c.groups), 1));
  library.settings().group = c.stored;
  Open();
  EXPECT_EQ(library.settings().group, c.stored_after);
  EXPECT_EQ(Dlg().GroupList()->GetSel(), c.selected);
  // The event list follows the selected row, including -1 when nothing is selected.
  EXPECT_EQ(Dlg().EventAdapter().BoundIndex(), c.selected);
}

// In EqualToCount, the last index of three groups is 2, so 3 falls back to 0 just as -1 does.
// NoGroups stores 0 though no row exists, leaving the selection and the bound index at -1.
INSTANTIATE_TEST_SUITE_P(Cases, OpeningGroup,
                         ::testing::Values(GroupCase{"Valid", 3, 2, 2, 2}, GroupCase{"EqualToCount", 3, 3, 0, 0},
                                           GroupCase{"Negative", 3, -1, 0, 0},
                                           GroupCase{"NoGroups", 0, 5, -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  int stored;
  int checked;  // index of the checked delay-mode control; -1: none
  int mode_after;
  bool field_enabled;
  const char* field;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.stored; }

class OpeningMode : public DialogTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OpeningMode, DelayModeControlsAndField) {
  const ModeCase& c = GetParam();
  library.settings().mode = c.stored;
  library.settings().delay = 25;
  Open();
  EXPECT_EQ(library.settings().mode, c.mode_after);
  const auto& controls = Dlg().DelayModeControls();
  ASSERT_EQ(controls.size(), 3u);
  // Exactly the control at index c.checked is ticked, or none when it is -1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(controls[static_cast<std::size_t>(i)]->IsChecked(), i == c.checked) << i;
  EXPECT_EQ(!Dlg().DelayEdit()->IsDisabled(), c.field_enabled);
  EXPECT_EQ(Dlg().DelayEdit()->GetWindowText(), QLatin1String(c.field));
  EXPECT_EQ(library.settings().delay, 25) << "the field's opening text never changes the delay";
  // Open writes the corrected mode to the file, so a reload shows it.
  MacroLibrary saved;
  ASSERT_TRUE(saved.Load(dir / "macro.xml"));
  EXPECT_EQ(saved.settings().mode, c.mode_after);
}

// Modes 0 and 2 disable the field and mode 1 enables it; mode 2 shows 0 while the stored 25 stays,
// and the unknown mode 7 becomes 0.
INSTANTIATE_TEST_SUITE_P(Cases, OpeningMode,
                         ::testing::Values(ModeCase{0, 0, 0, false, "25"}, ModeCase{1, 1, 1, true, "25"},
                                           ModeCase{2, 2, 2, false, "0"}, ModeCase{7, 0, 0, false, "25"}));

TEST_F(DialogTest, OpeningShowsKeysInKeyOrderAndTheStoredValues) {
  // The keys are given out of order, as codes 0x2C, 0x04 and 0x10.
  keys = {{0x2C, "Space"}, {0x04, "A"}, {0x10, "\xE9\x94\xAE"}};
  library.settings().repeat = 3;
  library.settings().skcode = 0x70006;
  library.settings().media = 4;
  library.settings().function = 6;
  Open();
  // The names are joined by commas in ascending code order: 0x04, 0x10, then 0x2C.
  EXPECT_EQ(Dlg().KeysText()->GetWindowText(), QStringLiteral("A,\u952E,Space"));
  EXPECT_EQ(Dlg().RepeatEdit()->GetWindowText(), QStringLiteral("3"));
  EXPECT_EQ(Dlg().SingleKeyText()->GetWindowText(), QStringLiteral("C"));
  // The list sizes come from the shipped settings file loaded in SetUp.
  ASSERT_EQ(Dlg().MediaCombo()->GetCount(), 14);
  ASSERT_EQ(Dlg().FunctionCombo()->GetCount(), 10);
  EXPECT_EQ(Dlg().MediaCombo()->GetLBText(0), QStringLiteral("Play/Pause"));
  // The media and function lists select their stored indexes, 4 and 6.
  EXPECT_EQ(Dlg().MediaCombo()->GetCurSel(), 4);
  EXPECT_EQ(Dlg().FunctionCombo()->GetCurSel(), 6);
  EXPECT_FALSE(Dlg().RecordToggle()->IsChecked());
  EXPECT_EQ(Dlg().TabStrip()->GetCurSel(), 0);
  // No key event has been timed yet.
  EXPECT_FALSE(Dlg().LastEventTime());
  // The caller's capture ends: the fields take keys until recording starts.
  EXPECT_EQ(NewRequests(), kRestart);
  EXPECT_TRUE(monitor.Running());
  EXPECT_FALSE(driver.Capturing());
}

TEST_F(DialogTest, OpeningWithUnknownSingleKeyShowsNoName) {
  // Code 0x7FFFF has no name to show, so the field stays empty.
  library.settings().skcode = 0x7FFFF;
  Open();
  EXPECT_EQ(Dlg().SingleKeyText()->GetWindowText(), QString());
}

TEST_F(DialogTest, ListsOfTheSettingsFollowTheInterfaceLanguage) {
  ASSERT_TRUE(Host().SetLanguage(QStringLiteral("cn")));
  Open();
  EXPECT_EQ(Dlg().MediaCombo()->GetLBText(0), QStringLiteral("播放/暂停"));
  EXPECT_EQ(Dlg().FunctionCombo()->GetLBText(0), QStringLiteral("复制 (Ctrl+C)"));
  // The dialog goes before the language is set back to English, so later tests open in the default
  // language.
  Close();
  ASSERT_TRUE(Host().SetLanguage(QStringLiteral("en")));
}

TEST_F(DialogTest, OpeningOnTheMediaTabSelectsTheStoredEntry) {
  library.settings().type = 2;
  library.settings().media = 5;
  Open();
  EXPECT_EQ(Dlg().TabStrip()->GetCurSel(), 2);
  EXPECT_EQ(Dlg().MediaCombo()->GetCurSel(), 5);
  EXPECT_EQ(NewRequests(), kRestart) << "the media tab listens without capture";
  EXPECT_TRUE(monitor.Running());
}

TEST_F(DialogTest, OpeningOnTheSingleKeyTabStartsCaptureTwice) {
  library.settings().type = 1;
  Open();
  // Once as a tab change, once more for the opening on that tab.
  EXPECT_EQ(NewRequests(), Twice(kRestartAndCapture));
  EXPECT_TRUE(monitor.Running());
  EXPECT_TRUE(driver.Capturing());
}

TEST_F(DialogTest, OutOfRangeTypeLeavesTheMacroTab) {
  // Type 9 matches no tab, so the strip stays on tab 0; unlike the group and the mode, the stored
  // value is not corrected.
  library.settings().type = 9;
  Open();
  EXPECT_EQ(Dlg().TabStrip()->GetCurSel(), 0);
  EXPECT_EQ(library.settings().type, 9);
}

TEST_F(DialogTest, RegistersAtConstructionAndHandsTheMonitorBackAtDestruction) {
  EXPECT_EQ(monitor.ClientCount(), 0u);
  Open();
  EXPECT_EQ(monitor.ClientCount(), 1u);
  // Drops the requests of the opening so that only those of destruction are checked.
  NewRequests();
  Close();
  EXPECT_EQ(monitor.ClientCount(), 0u);
  EXPECT_EQ(NewRequests(), kRestart) << "restart without a capture request";
  EXPECT_TRUE(monitor.Running());
}

// --- results ---

struct ResultCase {
  const char* button;
  int result;
};
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.button; }

class Result : public DialogTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(Result, ButtonsCloseWithTheirResult) {
  // Built without Open, since DoModal runs the opening itself.
  auto dialog = std::make_unique<MacroRecordDlg>(picture, keys, library, monitor, config, clock);
  // The click is queued on a zero-delay timer tied to the dialog, so it runs inside the loop that
  // DoModal starts and ends that loop.
  QTimer::singleShot(0, dialog.get(), [&] { dialog->FindChildByName(QLatin1String(GetParam().button))->Click(); });
  EXPECT_EQ(dialog->DoModal(), GetParam().result);
}

// OK returns 1, Cancel and the close button return 2, and delete returns its own result value.
INSTANTIATE_TEST_SUITE_P(Buttons, Result,
                         ::testing::Values(ResultCase{"btnOK", 1}, ResultCase{"btnCancel", 2},
                                           ResultCase{"btnDelete", macros::kResultDelete},
                                           ResultCase{"btn_close", 2}),
                         [](const auto& info) { return std::string(info.param.button); });

struct OkCase {
  const char* name;
  bool keys;
  int tab;
  int group_after;
};
void PrintTo(const OkCase& c, std::ostream* os) { *os << c.name; }

class OkStoresGroup : public DialogTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OkStoresGroup, OnlyWithKeysAndBelowTheLastTab) {
  MakeGroups({1, 1, 1});
  // The stored group starts at 2 and row 1 is then selected, so a stored 1 shows that OK wrote the
  // selection.
  library.settings().group = 2;
  if (!GetParam().keys) keys.clear();
  Open();
  Dlg().TabStrip()->SetCurSel(GetParam().tab);
  Dlg().GroupList()->SetSel(1);
  Click("btnOK");
  EXPECT_EQ(library.settings().group, GetParam().group_after);
}

// Tabs 0 to 2 store the selection; tab 3, or an empty key list, leaves the stored 2.
INSTANTIATE_TEST_SUITE_P(Cases, OkStoresGroup,
                         ::testing::Values(OkCase{"MacroTab", true, 0, 1}, OkCase{"SingleKeyTab", true, 1, 1},
                                           OkCase{"MediaTab", true, 2, 1}, OkCase{"CombinationTab", true, 3, 2},
                                           OkCase{"NoKeys", false, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, MinimiseAndRestoreGoToTheWindow) {
  OpenShown();
  Click("btnMin");
  EXPECT_TRUE(Dlg().isMinimized());
  Click("btnRestore");
  EXPECT_FALSE(Dlg().isMinimized());
}

// --- groups ---

TEST_F(DialogTest, AddingGroupsNamesThemAndSaves) {
  Open();
  // Each new group is named from its index, so the second one added is Group 1.
  Click("groupAdd");
  Click("groupAdd");
  EXPECT_EQ(Dlg().GroupList()->GetItemCount(), 2);
  EXPECT_EQ(library.GetGroup(1)->name, "Group 1");
  MacroLibrary saved;
  ASSERT_TRUE(saved.Load(dir / "macro.xml"));
  EXPECT_EQ(saved.GroupCount(), 2);
}

// Opened on an empty library, the first group added is the current one:
// recording starts at once instead of unticking without a word.
TEST_F(DialogTest, AGroupAddedToAnEmptyLibraryIsSelectedForRecording) {
  Open();
  Click("groupAdd");
  EXPECT_EQ(Dlg().GroupList()->GetSel(), 0);
  EXPECT_EQ(library.settings().group, 0);
  Dlg().RecordToggle()->Click();
  EXPECT_TRUE(Dlg().RecordToggle()->IsChecked());
  // With the group current and recording on, one key press becomes the group's first event.
  Key(0x70004, true);
  EXPECT_EQ(Events(0).size(), 1u);
}

TEST_F(DialogTest, DeletingTheSelectedLastGroupLeavesNoneUntilTheNextAdd) {
  MakeGroups({1, 2});
  library.settings().group = 1;
  Open();
  // Group 1 is the last of two, so no group remains to select.
  Click("groupDel");
  EXPECT_EQ(Dlg().GroupList()->GetSel(), -1);
  EXPECT_EQ(library.settings().group, -1);
  EXPECT_EQ(Dlg().EventList()->GetItemCount(), 0);
  EXPECT_EQ(library.GroupCount(), 1);
  EXPECT_EQ(Events(0).size(), 1u) << "the other group keeps its events";
  // The next add makes group 0 the selected and stored one, rather than the new group at index 1.
  Click("groupAdd");
  EXPECT_EQ(library.settings().group, 0);
  EXPECT_EQ(Dlg().GroupList()->GetSel(), 0);
}

TEST_F(DialogTest, DeletingAGroupShowsTheOneThatMovesUp) {
  MakeGroups({1, 2, 3});
  library.settings().group = 1;
  Open();
  // Deleting index 1 of three moves the former third group, with its three events, up to index 1,
  // which stays selected.
  Click("groupDel");
  EXPECT_EQ(library.GroupCount(), 2);
  EXPECT_EQ(Dlg().GroupList()->GetSel(), 1);
  EXPECT_EQ(library.settings().group, 1);
  EXPECT_EQ(Dlg().EventList()->GetItemCount(), 3) << "the former third group";
  MacroLibrary saved;
  ASSERT_TRUE(saved.Load(dir / "macro.xml"));
  EXPECT_EQ(saved.GroupCount(), 2);
}

TEST_F(DialogTest, DeletingWithoutSelectionDeletesNothing) {
  MakeGroups({1, 1});
  Open();
  // The selection is cleared first; afterwards the stored group reads -1 and both groups remain.
  Dlg().GroupList()->SetSel(-1);
  Click("groupDel");
  EXPECT_EQ(library.GroupCount(), 2);
  EXPECT_EQ(library.settings().group, -1);
}

TEST_F(DialogTest, ClickingAGroupShowsItsEventsAndStoresIt) {
  MakeGroups({1, 4});
  OpenShown();
  ui::SEdit* name = Dlg().GroupList()->GetItemPanel(1)->FindChildByName<ui::SEdit>(QStringLiteral("group_name"));
  // A click in a row's name edit selects that row and stores it.
  QTest::mouseClick(name->LineEdit(), Qt::LeftButton);
  EXPECT_EQ(Dlg().GroupList()->GetSel(), 1);
  EXPECT_EQ(library.settings().group, 1);
  // The event list switches to group 1's four events.
  EXPECT_EQ(Dlg().EventList()->GetItemCount(), 4);
}

// --- events ---

struct EventCommandCase {
  const char* name;
  const char* command;
  int selected;
  std::vector<std::uint16_t> usages_after;  // of the group's events
  int selected_after;
};
void PrintTo(const EventCommandCase& c, std::ostream* os) { *os << c.name; }

class EventCommand : public DialogTest, public ::testing::WithParamInterface<EventCommandCase> {};

TEST_P(EventCommand, ChangesTheCurrentGroupInMemory) {
  const EventCommandCase& c = GetParam();
  // Group 1 holds usages 4, 5 and 6, and group 0 holds usage 4.
  MakeGroups({1, 3});
  library.settings().group = 1;
  Open();
  const std::string saved = MacroFile();
  Dlg().EventList()->SetSel(c.selected);
  library.settings().group = 0;  // the command stores the selected group again
  Click(c.command);
  std::vector<std::uint16_t> usages;
  // UsageId reduces each code to its usage, so the cases compare 4, 5 and 6.
  for (const MacroEvent& e : Events(1)) usages.push_back(UsageId(e.code));
  EXPECT_EQ(usages, c.usages_after);
  EXPECT_EQ(Dlg().EventList()->GetSel(), c.selected_after);
  EXPECT_EQ(Dlg().EventList()->GetItemCount(), static_cast<int>(c.usages_after.size()));
  EXPECT_EQ(MacroFile(), saved) << "event commands change memory only";
}

// A moved event carries the selection with it. Deleting keeps the index, now on the next event, or
// clears it when the last row goes. Commands with nothing selected, or at the ends, change
// nothing, and clear empties both the list and the selection.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventCommand,
    ::testing::Values(EventCommandCase{"UpMiddle", "item_up", 1, {5, 4, 6}, 0},
                      EventCommandCase{"UpFirst", "item_up", 0, {4, 5, 6}, 0},
                      EventCommandCase{"UpNone", "item_up", -1, {4, 5, 6}, -1},
                      EventCommandCase{"DownMiddle", "item_down", 1, {4, 6, 5}, 2},
                      EventCommandCase{"DownLast", "item_down", 2, {4, 5, 6}, 2},
                      EventCommandCase{"DeleteMiddle", "item_delete", 1, {4, 6}, 1},
                      EventCommandCase{"DeleteLast", "item_delete", 2, {4, 5}, -1},
                      EventCommandCase{"DeleteNone", "item_delete", -1, {4, 5, 6}, -1},
                      EventCommandCase{"Clear", "item_clear", 1, {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, SuccessfulMovesAndDeletesStoreTheSelectedGroup) {
  MakeGroups({1, 3});
  library.settings().group = 1;
  Open();
  for (const char* command : {"item_up", "item_down", "item_delete", "item_clear"}) {
    SCOPED_TRACE(command);
    // Row 1 is reselected and the stored group reset on each pass, so every command starts from
    // the same state.
    Dlg().EventList()->SetSel(1);
    library.settings().group = 0;
    Click(command);
    // Each successful command stores the selected group 1 again.
    EXPECT_EQ(library.settings().group, 1);
  }
  library.settings().group = 0;
  Click("item_up");  // nothing selected, nothing moved: group untouched
  EXPECT_EQ(library.settings().group, 0);
}

// --- delay mode, repeat, lists ---

struct DelayModeCase {
  int control;
  int mode;
  bool enabled;
  const char* field;
};
void PrintTo(const DelayModeCase& c, std::ostream* os) { *os << "control " << c.control; }

class DelayModeCommand : public DialogTest, public ::testing::WithParamInterface<DelayModeCase> {};

TEST_P(DelayModeCommand, ActsAsOneRadioGroupAndSaves) {
  library.settings().delay = 40;
  library.settings().mode = 1;
  Open();
  ClickId(GetParam().control);
  EXPECT_EQ(library.settings().mode, GetParam().mode);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Dlg().DelayModeControls()[static_cast<std::size_t>(i)]->IsChecked(), i == GetParam().mode);
  EXPECT_EQ(!Dlg().DelayEdit()->IsDisabled(), GetParam().enabled);
  EXPECT_EQ(Dlg().DelayEdit()->GetWindowText(), QLatin1String(GetParam().field));
  EXPECT_EQ(library.settings().delay, 40) << "the shown text leaves the delay";
  MacroLibrary saved;
  ASSERT_TRUE(saved.Load(dir / "macro.xml"));
  EXPECT_EQ(saved.settings().mode, GetParam().mode);
}

// The three controls set modes 0, 1 and 2; only fixed delay enables the field, and no delay shows
// 0 without storing it.
INSTANTIATE_TEST_SUITE_P(Controls, DelayModeCommand,
                         ::testing::Values(DelayModeCase{macros::kIdRealDelay, 0, false, "40"},
                                           DelayModeCase{macros::kIdFixedDelay, 1, true, "40"},
                                           DelayModeCase{macros::kIdNoDelay, 2, false, "0"}));

TEST_F(DialogTest, SwitchingBackToFixedShowsTheStoredDelay) {
  library.settings().delay = 40;
  library.settings().mode = 2;
  Open();
  // Leaving mode 2, which showed 0, brings the stored 40 back into the field.
  ClickId(macros::kIdFixedDelay);
  EXPECT_EQ(Dlg().DelayEdit()->GetWindowText(), QStringLiteral("40"));
}

struct FieldCase {
  const char* name;
  int mode;
  bool repeat;  // the repeat field, else the delay field
  const char* text;
  std::int32_t repeat_after;
  std::int32_t delay_after;
  const char* shown = nullptr;  // the field's text afterwards; none: as typed
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FieldText : public DialogTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldText, StoresWhatTheFieldReads) {
  const FieldCase& c = GetParam();
  library.settings().mode = c.mode;
  library.settings().repeat = 3;
  library.settings().delay = 40;
  Open();
  (c.repeat ? Dlg().RepeatEdit() : Dlg().DelayEdit())->SetWindowText(QString::fromLatin1(c.text));
  EXPECT_EQ(library.settings().repeat, c.repeat_after);
  EXPECT_EQ(library.settings().delay, c.delay_after);
  MacroLibrary saved;
  ASSERT_TRUE(saved.Load(dir / "macro.xml"));
  EXPECT_EQ(saved.settings().repeat, c.repeat_after);
  EXPECT_EQ(saved.settings().delay, c.delay_after);
  // A number beyond the limits is shown as the limit, and the window says so.
  EXPECT_EQ((c.repeat ? Dlg().RepeatEdit() : Dlg().DelayEdit())->GetWindowText(),
            QString::fromLatin1(c.shown ? c.shown : c.text));
  // A notice appears just for the cases whose shown text differs from what was set.
  EXPECT_EQ(Dlg().GetNoticeText().isEmpty(), c.shown == nullptr) << Dlg().GetNoticeText().toStdString();
}

// Letters store 0 silently and keep their text. -5 and the oversize numbers are clamped to 0, 9999
// or 3600000 and rewritten with a notice. The delay field stores only in mode 1, fixed delay, and
// leaves 40 in modes 0 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldText,
    ::testing::Values(FieldCase{"RepeatNumber", 0, true, "12", 12, 40}, FieldCase{"RepeatLetters", 0, true, "abc", 0, 40},
                      FieldCase{"RepeatNegative", 0, true, "-5", 0, 40, "0"},
                      FieldCase{"RepeatHuge", 0, true, "99999999999", 9999, 40, "9999"},
                      FieldCase{"DelayWhileFixed", 1, false, "250", 3, 250},
                      FieldCase{"DelayHugeWhileFixed", 1, false, "9999999999", 3, 3600000, "3600000"},
                      FieldCase{"DelayWhileReal", 0, false, "250", 3, 40},
                      FieldCase{"DelayWhileNone", 2, false, "250", 3, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// Every play mode the engine knows is offered, and the choice is stored
// as the engine's value.
TEST_F(DialogTest, PlayChoiceStoresThePlayModeAndSaves) {
  Open();
  ASSERT_NE(Dlg().PlayCombo(), nullptr);
  ASSERT_EQ(Dlg().PlayCombo()->GetCount(), 5);
  EXPECT_EQ(Dlg().PlayCombo()->GetCurSel(), 0);
  EXPECT_TRUE(Dlg().RepeatEdit()->IsDisabled() == false);
  // The stored values of entries 0 to 4.
  const std::int32_t expected[] = {8, 3, 4, 5, 6};
  // Walking down from 4 makes each SetCurSel a change, including the last one back to entry 0,
  // which is the entry selected at opening.
  for (int i = 4; i >= 0; --i) {
    Dlg().PlayCombo()->SetCurSel(i, true);
    EXPECT_EQ(library.settings().play, expected[i]);
    MacroLibrary saved;
    ASSERT_TRUE(saved.Load(dir / "macro.xml"));
    EXPECT_EQ(saved.settings().play, expected[i]);
    // The repeat field is enabled only while entry 0, value 8, is chosen.
    EXPECT_EQ(Dlg().RepeatEdit()->IsDisabled() == false, i == 0) << i;
  }
}

TEST_F(DialogTest, ChoosingListEntriesStoresAndSaves) {
  Open();
  Dlg().MediaCombo()->SetCurSel(7, true);
  Dlg().FunctionCombo()->SetCurSel(3, true);
  EXPECT_EQ(library.settings().media, 7);
  EXPECT_EQ(library.settings().function, 3);
  MacroLibrary saved;
  ASSERT_TRUE(saved.Load(dir / "macro.xml"));
  EXPECT_EQ(saved.settings().media, 7);
  EXPECT_EQ(saved.settings().function, 3);
}

// --- record toggle and capture ---

TEST_F(DialogTest, RecordWithoutASelectedGroupStaysOff) {
  Open();  // no groups: nothing selected
  // Discards the opening requests, so any request the click sends would show.
  NewRequests();
  const QString text = Dlg().RecordToggle()->GetWindowText();
  Dlg().RecordToggle()->Click();
  EXPECT_FALSE(Dlg().RecordToggle()->IsChecked());
  // The caption also stays as it was.
  EXPECT_EQ(Dlg().RecordToggle()->GetWindowText(), text);
  EXPECT_FALSE(Dlg().CaptureRunning());
  EXPECT_TRUE(NewRequests().empty());
}

TEST_F(DialogTest, RecordToggleStartsAndStopsCapture) {
  MakeGroups({0});
  Open();
  NewRequests();
  Dlg().RecordToggle()->Click();
  EXPECT_TRUE(Dlg().RecordToggle()->IsChecked());
  // The source text switches between Stop record and Start record with the state.
  EXPECT_EQ(Dlg().RecordToggle()->GetSourceText(), QStringLiteral("Stop record"));
  EXPECT_EQ(NewRequests(), kRestartAndCapture);
  EXPECT_TRUE(Dlg().CaptureRunning());
  EXPECT_TRUE(monitor.Running());
  Dlg().RecordToggle()->Click();
  EXPECT_EQ(Dlg().RecordToggle()->GetSourceText(), QStringLiteral("Start record"));
  // Stopping restarts without a capture request and leaves the monitor running.
  EXPECT_EQ(NewRequests(), kRestart);
  EXPECT_FALSE(Dlg().CaptureRunning());
  EXPECT_FALSE(driver.Capturing());
  EXPECT_TRUE(monitor.Running()) << "the dialog goes on consuming the keys typed into its fields";
}

struct TabCase {
  const char* name;
  bool recording;  // capture running for recording before the change
  int to;
  Codes requests;
  bool running_after;
};
void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

class TabChange : public DialogTest, public ::testing::WithParamInterface<TabCase> {};

// Every tab change stores the type, saves, and switches the capture.
TEST_P(TabChange, SendsTheRequestsOfTheNewTab) {
  const TabCase& c = GetParam();
  MakeGroups({0});
  Open();
  // Recording, when the case wants it, starts on the macro tab before any tab change.
  if (c.recording) Dlg().RecordToggle()->Click();
  Dlg().TabStrip()->SetCurSel(c.to == 0 ? 2 : 0);  // start elsewhere
  // Only the requests of the final change are checked.
  NewRequests();
  Dlg().TabStrip()->SetCurSel(c.to);
  EXPECT_EQ(NewRequests(), c.requests);
  EXPECT_EQ(monitor.Running(), c.running_after);
  // The new tab's index is stored and saved as the type.
  EXPECT_EQ(library.settings().type, c.to);
  MacroLibrary saved;
  ASSERT_TRUE(saved.Load(dir / "macro.xml"));
  EXPECT_EQ(saved.settings().type, c.to);
}

// Capture is requested on the single-key tab, and on the macro tab only while recording; the media
// and combination tabs restart without it, and the monitor keeps running in each case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TabChange,
    ::testing::Values(TabCase{"ToSingleKey", false, 1, kRestartAndCapture, true},
                      TabCase{"ToSingleKeyWhileRecording", true, 1, kRestartAndCapture, true},
                      TabCase{"ToMedia", false, 2, kRestart, true},
                      TabCase{"ToCombination", true, 3, kRestart, true},
                      TabCase{"ToMacroRecording", true, 0, kRestartAndCapture, true},
                      TabCase{"ToMacroNotRecording", false, 0, kRestart, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, WithoutTheDriverTheDialogStaysAnEditor) {
  // The device is reopened with the driver reported absent.
  driver.SetPresent(false);
  monitor.OpenDevice();
  MakeGroups({0});
  Open();
  Dlg().RecordToggle()->Click();
  Dlg().TabStrip()->SetCurSel(1);
  Dlg().TabStrip()->SetCurSel(0);
  // With no driver present, toggling record and switching tabs send no requests, while group
  // editing goes on.
  EXPECT_TRUE(NewRequests().empty());
  Click("groupAdd");
  EXPECT_EQ(library.GroupCount(), 2);
}

}  // namespace
}  // namespace kb::test
