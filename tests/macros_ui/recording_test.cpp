// Recording key events into the current group, and capturing the single
// key, on a manual clock.
#include <QCoreApplication>

#include <algorithm>

#include "dialog_fixture.h"
#include "contracts/filter_protocol.h"
#include "keys/combo_recorder.h"
#include "platform/ui/combobox.h"
#include "platform/ui/listview.h"
#include "platform/ui/tabctrl.h"

namespace kb::test {
namespace {

using namespace std::chrono_literals;

constexpr KeyCode kA = 0x70004, kB = 0x70005;

class RecordingTest : public DialogTest {
 protected:
  // A library with `events` in its only group, the dialog open and
  // recording in `mode`.
  void StartRecording(int mode, std::vector<MacroEvent> events = {}) {
    library.mutable_groups() = {MacroGroup("g", std::move(events))};
    library.settings().mode = mode;
    library.settings().delay = 25;
    Open();
    Dlg().RecordToggle()->Click();
    ASSERT_TRUE(Dlg().RecordToggle()->IsChecked());
  }
  // Presses and releases A, then B, with `gaps` between the four events.
  void TypeAB(std::vector<int> gaps) {
    const std::pair<KeyCode, bool> keys[] = {{kA, true}, {kA, false}, {kB, true}, {kB, false}};
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0) clock.Advance(std::chrono::milliseconds(gaps[i - 1]));
      Key(keys[i].first, keys[i].second);
    }
  }
  std::vector<std::uint32_t> Delays() {
    std::vector<std::uint32_t> d;
    for (const MacroEvent& e : Events(0)) d.push_back(e.delay);
    return d;
  }
};

struct ModeCase {
  const char* name;
  int mode;
  std::vector<std::uint32_t> delays;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class RecordingMode : public RecordingTest, public ::testing::WithParamInterface<ModeCase> {};

// Each event carries the delay that follows it; the newest has 0.
TEST_P(RecordingMode, EveryEventCarriesTheDelayAfterIt) {
  StartRecording(GetParam().mode);
  TypeAB({10, 20, 30});
  const std::vector<MacroEvent> expected{{kA, 1, GetParam().delays[0], "A"},
                                         {kA, 0, GetParam().delays[1], "A"},
                                         {kB, 1, GetParam().delays[2], "B"},
                                         {kB, 0, 0, "B"}};
  EXPECT_EQ(Events(0), expected);
  EXPECT_EQ(Dlg().EventList()->GetItemCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordingMode,
                         ::testing::Values(ModeCase{"Real", 0, {10, 20, 30}}, ModeCase{"Fixed25", 1, {25, 25, 25}},
                                           ModeCase{"None", 2, {0, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Before the first event recorded since the dialog opened there is no time
// to measure from: the group's last event keeps its delay.
TEST_F(RecordingTest, FirstRealDelayEventLeavesThePreviousDelay) {
  StartRecording(0, {{kB, 0, 77, "B"}});
  clock.Advance(5000ms);
  Key(kA, true);
  EXPECT_EQ(Events(0).at(0).delay, 77u);
  clock.Advance(12ms);
  Key(kA, false);
  EXPECT_EQ(Events(0).at(1).delay, 12u);
}

TEST_F(RecordingTest, FixedAndNoDelaySetThePreviousDelayFromTheFirstEvent) {
  StartRecording(1, {{kB, 0, 77, "B"}});
  Key(kA, true);
  EXPECT_EQ(Events(0).at(0).delay, 25u);
}

TEST_F(RecordingTest, ReleaseIntoAnEmptyGroupIsDropped) {
  StartRecording(0);
  Key(kA, false);
  EXPECT_TRUE(Events(0).empty());
  EXPECT_FALSE(Dlg().LastEventTime()) << "a dropped release is no event to measure from";
  clock.Advance(9ms);
  Key(kA, true);
  EXPECT_EQ(Events(0), (std::vector<MacroEvent>{{kA, 1, 0, "A"}}));
}

TEST_F(RecordingTest, RepeatedPressesAreRecordedAsTheyCome) {
  StartRecording(2);
  for (int i = 0; i < 3; ++i) Key(kA, true);
  EXPECT_EQ(Events(0).size(), 3u);
}

TEST_F(RecordingTest, UnknownKeyKeepsItsCodeWithAnEmptyName) {
  StartRecording(2);
  Key(0x7FFFF, true);
  Key(0xFF1234, false);
  EXPECT_EQ(Events(0), (std::vector<MacroEvent>{{0x7FFFF, 1, 0, ""}, {0xFF1234, 0, 0, ""}}));
}

// The last-event time lives as long as the dialog: a pause with recording
// off counts, and so does recording into another group.
TEST_F(RecordingTest, RealDelaySpansPausesAndGroups) {
  StartRecording(0);
  library.mutable_groups().push_back(MacroGroup("h"));
  Dlg().GroupAdapter().Refresh();
  Key(kA, true);
  Dlg().RecordToggle()->Click();  // off
  clock.Advance(500ms);
  Key(kB, true);  // ignored: not recording
  Dlg().RecordToggle()->Click();  // on
  Key(kA, false);
  EXPECT_EQ(Events(0).at(0).delay, 500u);
  Dlg().GroupList()->SetSel(1);  // record into the second group
  Dlg().OnMacroGroupClicked(1, "h");
  clock.Advance(40ms);
  Key(kB, true);
  clock.Advance(60ms);
  Key(kB, false);
  EXPECT_EQ(Events(1), (std::vector<MacroEvent>{{kB, 1, 60, "B"}, {kB, 0, 0, "B"}}));
  EXPECT_EQ(Events(0).at(1).delay, 0u) << "the first group's newest event keeps 0";
}

TEST_F(RecordingTest, WithoutABoundGroupNothingIsRecorded) {
  StartRecording(2);
  Dlg().EventAdapter().BindGroup(-1);
  Key(kA, true);
  Key(kA, false);
  EXPECT_TRUE(Events(0).empty());
}

TEST_F(RecordingTest, ReleasesScrollTheEventListToItsEnd) {
  StartRecording(2);
  Dlg().show();
  for (int i = 0; i < 100; ++i) {
    Key(kA, true);
    Key(kA, false);
  }
  ui::SMCListView* list = Dlg().EventList();
  ASSERT_GT(list->GetScrollMax(), 0);
  EXPECT_EQ(list->GetScrollPos(), list->GetScrollMax());
  EXPECT_NE(list->GetItemPanel(199), nullptr);
  EXPECT_LT(list->GetRowWindowCount(), 40) << "rows only for what is in view";
}

struct IgnoredCase {
  const char* name;
  int tab;
  bool record;
};
void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }

class Ignored : public RecordingTest, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(Ignored, KeysChangeNothing) {
  library.mutable_groups() = {MacroGroup("g")};
  library.settings().skcode = 0x70010;
  Open();
  if (GetParam().record) Dlg().RecordToggle()->Click();
  Dlg().TabStrip()->SetCurSel(GetParam().tab);
  const std::string saved = MacroFile();
  Key(kA, true);
  Key(kA, false);
  EXPECT_TRUE(Events(0).empty());
  EXPECT_EQ(library.settings().skcode, 0x70010u);
  EXPECT_EQ(MacroFile(), saved);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ignored,
                         ::testing::Values(IgnoredCase{"MacroTabNotRecording", 0, false},
                                           IgnoredCase{"MediaTab", 2, true},
                                           IgnoredCase{"CombinationTab", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingTest, SingleKeyTabCapturesThePressOnly) {
  library.mutable_groups() = {MacroGroup("g")};
  library.settings().type = 1;
  Open();
  const std::string saved = MacroFile();
  Key(0x700E1, true);
  EXPECT_EQ(library.settings().skcode, 0x700E1u);
  EXPECT_EQ(Dlg().SingleKeyText()->GetWindowText(), QStringLiteral("Left Shift"));
  EXPECT_EQ(Dlg().SingleKeyText()->GetUserData(), 0x700E1u);
  Key(kA, false);
  EXPECT_EQ(library.settings().skcode, 0x700E1u);
  Key(0x7FFFF, true);  // no catalogue row: its code, an empty name, user data 0
  EXPECT_EQ(library.settings().skcode, 0x7FFFFu);
  EXPECT_EQ(Dlg().SingleKeyText()->GetWindowText(), QString());
  EXPECT_EQ(Dlg().SingleKeyText()->GetUserData(), 0u);
  EXPECT_TRUE(Events(0).empty());
  EXPECT_EQ(MacroFile(), saved) << "saved after OK by the caller, not here";
}

// A key change the filter did not name (one that came before its capture
// took hold) is neither the single key nor a recorded event.
TEST_F(RecordingTest, AnUnnamedKeyIsNeitherCapturedNorRecorded) {
  library.mutable_groups() = {MacroGroup("g")};
  library.settings().type = 1;
  library.settings().skcode = 0x70010;
  Open();
  Key(kAnonymousKeyCode, true);
  EXPECT_EQ(library.settings().skcode, 0x70010u);
  Dlg().TabStrip()->SetCurSel(0);
  Dlg().RecordToggle()->Click();
  ASSERT_TRUE(Dlg().RecordToggle()->IsChecked());
  Key(kAnonymousKeyCode, true);
  Key(kAnonymousKeyCode, false);
  Key(kA, true);
  ASSERT_EQ(Events(0).size(), 1u);
  EXPECT_EQ(Events(0).at(0).code, kA);
}

// Through the real road: the filter driver completes the monitor's wait,
// the monitor thread posts, the UI thread records.
TEST_F(RecordingTest, KeysFromTheDriverArriveAsPostedMessages) {
  StartRecording(1);
  ASSERT_TRUE(Dlg().CaptureRunning());
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  driver.InjectKey(7, 0x04, true);
  driver.InjectKey(7, 0x04, false);
  driver.InjectKey(7, 0x05, true);
  driver.InjectKey(7, 0x05, false);
  EXPECT_EQ(Events(0).size(), 0u) << "nothing is recorded on the monitor thread";
  ASSERT_TRUE(ProcessUntil([&] { return Events(0).size() == 4; }));
  EXPECT_EQ(Delays(), (std::vector<std::uint32_t>{25, 25, 25, 0}));
  EXPECT_TRUE(driver.ReachedSystem().empty()) << "captured keys are kept from the system";
}


// --- a key combination of one's own ---

constexpr KeyCode kCtrl = 0x700E0, kShift = 0x700E1, kK = 0x7000E;

class OwnCombinationTest : public RecordingTest {
 protected:
  // The dialog open on the combination tab with a ready-made entry chosen
  // and the toggle clicked: recording.
  void StartCombination() {
    library.mutable_groups() = {MacroGroup("g")};
    library.settings().type = 3;
    library.settings().function = 2;
    Open();
    NewRequests();
    Dlg().ComboRecordToggle()->Click();
    ASSERT_TRUE(Dlg().RecordingCombination());
  }
};

TEST_F(OwnCombinationTest, PressingItRecordsItAndMakesItTheChoice) {
  StartCombination();
  EXPECT_EQ(NewRequests(), (std::vector<std::uint32_t>{IOCTL_RESET_FIRST, IOCTL_RESET_SECOND, IOCTL_CAPTURE_REQUEST}))
      << "the keys go to the recording only";
  Key(kCtrl, true);
  Key(kShift, true);
  Key(kK, true);
  EXPECT_EQ(Dlg().ComboText()->GetWindowText(), QStringLiteral("Ctrl+Shift+K"));
  EXPECT_EQ(library.settings().function, 2) << "not the choice until every key is up";
  Key(kK, false);
  Key(kShift, false);
  Key(kCtrl, false);
  EXPECT_FALSE(Dlg().RecordingCombination());
  EXPECT_EQ(NewRequests(), (std::vector<std::uint32_t>{IOCTL_RESET_FIRST, IOCTL_RESET_SECOND}))
      << "the capture ends with the recording";
  EXPECT_EQ(library.settings().function, kOwnCombination);
  EXPECT_EQ(library.settings().combo, "224:10, 225:10, 14:10");
  EXPECT_EQ(Dlg().FunctionCombo()->GetCurSel(), -1);
  EXPECT_NE(MacroFile().find("combo=\"224:10, 225:10, 14:10\""), std::string::npos);
  EXPECT_TRUE(Events(0).empty()) << "no macro group is touched";
  Key(kA, true);  // after the recording: nothing
  EXPECT_EQ(library.settings().combo, "224:10, 225:10, 14:10");
}

TEST_F(OwnCombinationTest, ChoosingAReadyMadeEntryEmptiesTheBoxAndReopeningShowsTheOwn) {
  StartCombination();
  for (bool pressed : {true, false}) {
    Key(kCtrl, pressed);
    Key(kK, pressed);
  }
  ASSERT_EQ(library.settings().function, kOwnCombination);
  Dlg().FunctionCombo()->SetCurSel(1, true);
  EXPECT_EQ(library.settings().function, 1);
  EXPECT_EQ(Dlg().ComboText()->GetWindowText(), QString());
  EXPECT_EQ(library.settings().combo, "224:10, 14:10") << "kept for later";

  library.settings().function = kOwnCombination;
  Close();
  Open();
  EXPECT_EQ(Dlg().ComboText()->GetWindowText(), QStringLiteral("Ctrl+K"));
  EXPECT_EQ(Dlg().FunctionCombo()->GetCurSel(), -1);
}

TEST_F(OwnCombinationTest, StoppingOrLeavingTheTabEndsTheCaptureAndKeepsTheChoice) {
  for (bool leave_tab : {false, true}) {
    SCOPED_TRACE(leave_tab ? "leaving the tab" : "clicking the toggle again");
    StartCombination();
    NewRequests();
    Key(kCtrl, true);
    if (leave_tab) Dlg().TabStrip()->SetCurSel(0);
    else Dlg().ComboRecordToggle()->Click();
    EXPECT_FALSE(Dlg().RecordingCombination());
    const std::vector<std::uint32_t> requests = NewRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), IOCTL_CAPTURE_REQUEST), 0);
    EXPECT_EQ(library.settings().function, 2);
    Close();
  }
}

// Through the real road: captured keys never reach the desktop.
TEST_F(OwnCombinationTest, KeysFromTheDriverAreKeptFromTheSystem) {
  StartCombination();
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  driver.InjectKey(7, 0xE2, true);   // Alt
  driver.InjectKey(7, 0x2B, true);   // Tab
  driver.InjectKey(7, 0x2B, false);
  driver.InjectKey(7, 0xE2, false);
  ASSERT_TRUE(ProcessUntil([&] { return library.settings().function == kOwnCombination; }));
  EXPECT_EQ(library.settings().combo, "226:10, 43:10");
  EXPECT_TRUE(driver.ReachedSystem().empty());
}

// The main window's client, older than the dialog's.
struct PlaybackClient {
  std::vector<KeyCode> heard;
  int OnKey(std::uint16_t page, std::uint16_t usage, bool) {
    heard.push_back(MakeKeyCode(static_cast<std::uint8_t>(page), usage));
    return 1;
  }
};

// Keys typed into the dialog's fields (a group's name, the repeat count)
// between two recordings reach the fields, and neither the next recording
// nor, after the dialog, the playback.
TEST_F(RecordingTest, KeysTypedIntoTheFieldsReachNoRecordingAndNoPlayback) {
  PlaybackClient playback;
  MonitorRegistration main_client = monitor.Register(&playback, &PlaybackClient::OnKey);
  StartRecording(2);
  Dlg().RecordToggle()->Click();  // recording off
  ASSERT_FALSE(Dlg().CaptureRunning());
  const std::size_t delivered = driver.DeliveredEventCount();
  for (std::uint16_t usage : {0x1D, 0x14}) {  // "Zq" typed into the group's name
    driver.InjectKey(7, usage, true);
    driver.InjectKey(7, usage, false);
  }
  ASSERT_TRUE(driver.WaitForDelivered(delivered + 4, kPatience)) << "the dialog takes them at once";
  EXPECT_EQ(driver.ReachedSystem().size(), 4u) << "the field has them";
  Dlg().RecordToggle()->Click();  // recording on again
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  driver.InjectKey(7, 0x04, true);
  ASSERT_TRUE(ProcessUntil([&] { return Events(0).size() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(Events(0).at(0).code, kA);
  Close();
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  EXPECT_EQ(driver.QueuedEventCount(), 0u);
  EXPECT_TRUE(playback.heard.empty());
}

}  // namespace
}  // namespace kb::test
