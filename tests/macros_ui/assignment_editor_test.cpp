// The key assignment editor: a click on the keyboard picture, the macro
// dialog's choice, and what the key does afterwards.
#include <QTest>
#include <QTimer>

#include "dialog_fixture.h"
#include "contracts/filter_protocol.h"
#include "drivers/vhidev.h"
#include "keys/ui/assignment_editor.h"
#include "platform/os/sim/sim_virtual_keyboard.h"
#include "platform/ui/combobox.h"
#include "platform/ui/edit.h"
#include "platform/ui/listview.h"
#include "platform/ui/tabctrl.h"
#include "playback/playback_engine.h"

namespace kb::test {
namespace {

using namespace std::chrono_literals;
using keys::AssignmentEditor;
using macros::MacroRecordDlg;

// Picture ids for the M and N keys. The picture uses the bare value, while the store and driver
// use the code MakeKeyCode builds from 7 and that value.
constexpr std::int32_t kM = 0x10, kN = 0x11;
constexpr KeyCode kCodeM = MakeKeyCode(7, kM), kCodeN = MakeKeyCode(7, kN);

// Builds a 30 by 30 key from y 10 to 40 starting at left, so points at y 20 fall inside it. M
// spans x 10..40, N spans 50..80 and Zero spans 90..120.
MapKey PictureKey(std::int32_t id, std::string name, std::int32_t left) {
  MapKey key;
  key.id = id;
  key.name = std::move(name);
  key.rect = {left, 10, left + 30, 40};
  return key;
}

// The key with id 0 serves the test for keys that must not be stored.
std::vector<MapKey> PictureKeys() { return {PictureKey(kM, "M", 10), PictureKey(kN, "N", 50), PictureKey(0, "Zero", 90)}; }

// The main window's part: the picture's listener hands clicks on.
struct Forward : ICoordButtonClickListener {
  explicit Forward(AssignmentEditor& e) : editor(e) {}
  // The editor needs only the id, name and phase, so the remaining arguments are dropped.
  int OnKeyClick(int id, std::string_view name, int phase, unsigned, int, int) override {
    return editor.OnKeyClick(id, name, phase);
  }
  AssignmentEditor& editor;
};

class EditorTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    store.Load(dir / "record.xml");  // missing: only remembers the path
    picture.SetKeys(PictureKeys());
    // Two groups give the macro tab something to choose from, and the angle brackets in one name
    // check that labels and records keep it as written. Saving here puts these groups in macro.xml
    // before any click.
    library.mutable_groups() = {MacroGroup("Combo <1>", {{0x70004, 1, 5, "A"}, {0x70004, 0, 0, "A"}}),
                                MacroGroup("Other")};
    library.Save();
  }

  // Clicks key `id` with the dialog answered by `answer` (after its opening).
  void ClickKey(std::int32_t id, std::function<int(MacroRecordDlg&)> answer) {
    // Each click builds a fresh editor whose runner stands in for running the dialog. The runner
    // counts runs, notes the driver requests made before the run, sends the init message that
    // fills the controls, copies the keys text and returns the answer's result. In these tests 1
    // means OK, 2 means cancel, and kResultDelete removes the key's assignment.
    runs = 0;
    AssignmentEditor editor(
        picture, library, store, config, monitor, nullptr,
        [&](MacroRecordDlg& dialog, QWidget*) {
          ++runs;
          requests_before_run = NewRequests();
          dialog.SendMessage(ui::kWmInitDialog);
          keys_shown = dialog.KeysText()->GetWindowText();
          return answer(dialog);
        },
        clock);
    // The hook is installed only when a test sets one; without it the editor sends the bound keys
    // itself.
    if (changed) editor.SetChangedHook(changed);
    // The name comes from the picture and is empty when the id is not on it.
    const auto name = picture.GetKey(id) ? picture.GetKey(id)->name : std::string();
    // Phase 1 is the end of the click, the only phase that opens the dialog, and the editor
    // answers 0.
    EXPECT_EQ(editor.OnKeyClick(id, name, 1), 0);
  }
  std::string RecordFile() const { return ReadBytes(dir / "record.xml"); }
  std::string Label(std::int32_t id) const { return picture.GetKey(id)->label; }
  bool Marked(std::int32_t id) const { return picture.GetKey(id)->marked; }

  KeyRecordStore store;
  std::function<void()> changed;  // the window's hook, when a test sets one
  int runs = 0;
  std::vector<std::uint32_t> requests_before_run;
  QString keys_shown;
};

TEST_F(EditorTest, OnlyTheEndOfAClickOpensTheDialog) {
  AssignmentEditor editor(picture, library, store, config, monitor, nullptr,
                          [&](MacroRecordDlg&, QWidget*) {
                            ++runs;
                            return 2;
                          }, clock);
  // Phase 0 neither opens the dialog nor sends any driver request.
  EXPECT_EQ(editor.OnKeyClick(kM, "M", 0), 0);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_EQ(editor.OnKeyClick(kM, "M", 1), 0);
  EXPECT_EQ(runs, 1);
}

TEST_F(EditorTest, ReleaseOverAnotherKeyStartsNothing) {
  AssignmentEditor editor(picture, library, store, config, monitor, nullptr,
                          [&](MacroRecordDlg&, QWidget*) {
                            ++runs;
                            return 2;
                          }, clock);
  Forward forward(editor);
  picture.SetListener(&forward);
  picture.resize(200, 60);
  picture.show();
  // Pressing on M at (20,20) and releasing on N at (60,20) is a click on neither key. A full click
  // at (60,20) on N then opens the dialog once.
  QTest::mousePress(&picture, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseRelease(&picture, Qt::LeftButton, {}, QPoint(60, 20));
  EXPECT_EQ(runs, 0);
  QTest::mouseClick(&picture, Qt::LeftButton, {}, QPoint(60, 20));
  EXPECT_EQ(runs, 1);
  picture.SetListener(nullptr);
}

TEST_F(EditorTest, CaptureIsRequestedBeforeTheDialogRunsForTheOneKey) {
  ClickKey(kM, [](MacroRecordDlg&) { return 2; });
  EXPECT_EQ(runs, 1);
  // The capture request is the only request sent before the dialog runs, and the dialog shows the
  // clicked key's name.
  EXPECT_EQ(requests_before_run, std::vector<std::uint32_t>{IOCTL_CAPTURE_REQUEST});
  EXPECT_EQ(keys_shown, QStringLiteral("M"));
  EXPECT_EQ(monitor.ClientCount(), 0u) << "the dialog is gone and unregistered";
}

struct TypeCase {
  const char* name;
  MacroSettings choice;
  std::optional<KeyRecord> record;
  const char* label;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

// Sets group, media and function to the same index, so the choice reads that index whichever type
// selects the tab. skcode defaults to 0 and repeat to 1.
MacroSettings Choice(std::int32_t type, std::int32_t index, std::uint32_t skcode = 0, std::int32_t repeat = 1) {
  MacroSettings s;
  s.type = type;
  s.group = s.media = s.function = index;
  s.skcode = skcode;
  s.repeat = repeat;
  return s;
}

// A record for the M key, named "M", with the given type, play mode, repeat, group name and
// events.
KeyRecord Record(std::int32_t type, PlayMode play, std::int32_t repeat, std::string group,
                 std::vector<MacroEvent> items) {
  return {kCodeM, type, static_cast<std::int32_t>(play), repeat, "M", std::move(group), std::move(items)};
}

class AssignType : public EditorTest, public ::testing::WithParamInterface<TypeCase> {};

// OK: the key is marked and labelled, its record stored and saved, the
// library saved and the bound keys sent, whatever the type; a choice that
// gives no record leaves the key unmarked.
TEST_P(AssignType, StoresTheRecordOfTheChoice) {
  const TypeCase& c = GetParam();
  ClickKey(kM, [&](MacroRecordDlg& d) {
    // What the dialog's controls leave in the library; the tab change
    // handling runs too, as the user's tab click would.
    d.TabStrip()->SetCurSel(c.choice.type);
    // Overwrites the settings after the tab change, so the library holds exactly the choice
    // whatever the tab handling set.
    library.settings() = c.choice;
    return 1;
  });
  EXPECT_EQ(Marked(kM), c.record.has_value()) << "marked only when something was stored";
  EXPECT_EQ(store.Find(kCodeM), c.record);
  EXPECT_EQ(Label(kM), c.label);
  if (c.record) {
    KeyRecordStore saved;
    // When a record is stored, the record file holds the same set as the store.
    ASSERT_TRUE(saved.Load(dir / "record.xml"));
    EXPECT_EQ(saved.Snapshot(), store.Snapshot());
  } else {
    EXPECT_EQ(RecordFile(), "") << "nothing stored, nothing written";
  }
  MacroLibrary library_saved;
  ASSERT_TRUE(library_saved.Load(dir / "macro.xml"));
  // The library is saved with the choice whether or not a record was made.
  EXPECT_EQ(library_saved.settings(), c.choice);
  const auto bound = driver.BoundKeys();
  // A choice that stores nothing sends an empty table.
  EXPECT_EQ(bound, c.record ? std::vector<KeyCode>{kCodeM} : std::vector<KeyCode>{});
  const auto requests = NewRequests();
  // The bound keys go out third from last and the reset goes last, so at least three requests are
  // needed.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[requests.size() - 3], IOCTL_SET_BOUND_KEYS);
  EXPECT_EQ(requests.back(), IOCTL_RESET_SECOND) << "the dialog's hand-back comes last";
}

// Type 0 copies the chosen group's events with the chosen repeat, and play 3 and 6 give WhileHeld
// and UntilAnyKey. Type 1 stores one event for skcode, and type 2 index 5 stores one media event.
// Type 3 index 0 stores four events: presses with delay 11 and releases with delay 10. The label
// is the key name, " : " and the group name, or only the key name when the group name is empty.
// Group 2 of two, media 14, combination -1 and type 5 store nothing.
INSTANTIATE_TEST_SUITE_P(
    Types, AssignType,
    ::testing::Values(
        TypeCase{"Macro", Choice(0, 0, 0, 3),
                 Record(0, PlayMode::Macro, 3, "Combo <1>", {{0x70004, 1, 5, "A"}, {0x70004, 0, 0, "A"}}),
                 "M : Combo <1>"},
        TypeCase{"MacroWhileHeld", [] { auto c = Choice(0, 1, 0, 2); c.play = 3; return c; }(),
                 Record(0, PlayMode::WhileHeld, 2, "Other", {}), "M : Other"},
        TypeCase{"MacroUntilAnyKey", [] { auto c = Choice(0, 1); c.play = 6; return c; }(),
                 Record(0, PlayMode::UntilAnyKey, 1, "Other", {}), "M : Other"},
        TypeCase{"SingleKey", Choice(1, 0, 0x700E1), Record(1, PlayMode::DirectKey, 1, "Left Shift", {{0x700E1, 0, 0, ""}}),
                 "M : Left Shift"},
        TypeCase{"MediaKey", Choice(2, 5), Record(2, PlayMode::DirectKey, 1, "Volume Up", {{0xC00E9, 0, 0, ""}}),
                 "M : Volume Up"},
        TypeCase{"KeyCombination", Choice(3, 0),
                 Record(3, PlayMode::Combination, 1, "Copy (Ctrl+C)",
                        {{224, 1, 11, ""}, {6, 1, 11, ""}, {224, 0, 10, ""}, {6, 0, 10, ""}}),
                 "M : Copy (Ctrl+C)"},
        TypeCase{"SingleKeyWithoutName", Choice(1, 0, 0x7FFFF), Record(1, PlayMode::DirectKey, 1, "", {{0x7FFFF, 0, 0, ""}}),
                 "M"},
        // Nothing to store: the key stays unmarked, without a label.
        TypeCase{"MacroGroupOutOfRange", Choice(0, 2), std::nullopt, ""},
        TypeCase{"MediaOutOfRange", Choice(2, 14), std::nullopt, ""},
        TypeCase{"CombinationOutOfRange", Choice(3, -1), std::nullopt, ""},
        TypeCase{"UnknownType", Choice(5, 0), std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A key that has a record opens the dialog on it: its tab, group, play
// mode and repeat, whatever the dialog was left at since.
TEST_F(EditorTest, TheDialogOpensOnWhatTheKeyHas) {
  // The dialog's control values as it opens the second time.
  struct Seen {
    int tab = -1, group = -1, play = -1;
    QString repeat;
    bool repeat_enabled = true;
  } seen;
  // The first assignment stores group 1, play 4 and repeat 5 on M.
  ClickKey(kM, [&](MacroRecordDlg&) {
    library.settings().group = 1;
    library.settings().play = 4;  // press to start, press again to stop
    library.settings().repeat = 5;
    return 1;
  });
  ASSERT_EQ(store.Find(kCodeM)->play, 4);
  // The settings now point at the media tab. The second click must still show what M's record
  // holds.
  library.settings() = Choice(2, 3);  // the media tab, left there for another key
  ClickKey(kM, [&](MacroRecordDlg& d) {
    seen = {d.TabStrip()->GetCurSel(), d.GroupList()->GetSel(), d.PlayCombo()->GetCurSel(),
            d.RepeatEdit()->GetWindowText(), d.RepeatEdit()->IsDisabled() == false};
    return 2;
  });
  // Play 4 shows as combo index 2, and repeat shows 5 but is disabled.
  EXPECT_EQ(seen.tab, 0);
  EXPECT_EQ(seen.group, 1);
  EXPECT_EQ(seen.play, 2) << "the third play choice";
  EXPECT_EQ(seen.repeat, QStringLiteral("5"));
  EXPECT_FALSE(seen.repeat_enabled) << "a toggled macro has no repeat count";
}

TEST_F(EditorTest, LabelFollowsTheInterfaceLanguageWhenSet) {
  ASSERT_TRUE(Host().SetLanguage(QStringLiteral("cn")));
  ClickKey(kM, [&](MacroRecordDlg&) {
    library.settings() = Choice(3, 0);
    return 1;
  });
  // The combination part of the label comes from the interface language, while the key part stays
  // M.
  EXPECT_EQ(Label(kM), "M : \xE5\xA4\x8D\xE5\x88\xB6 (Ctrl+C)");
  // English is restored so that later tests get English labels.
  ASSERT_TRUE(Host().SetLanguage(QStringLiteral("en")));
}

TEST_F(EditorTest, ReassigningAKeyReplacesItsRecordInPlace) {
  // M sits between N and O. Reassigning it keeps it at index 1 instead of moving it to the end,
  // and the bound keys follow store order.
  store.AddOrReplace(KeyRecord{kCodeN, 2, 1, 1, "N", "Mute", {{0xC00E2, 0, 0, ""}}});
  store.AddOrReplace(KeyRecord{kCodeM, 2, 1, 1, "M", "Mute", {{0xC00E2, 0, 0, ""}}});
  store.AddOrReplace(KeyRecord{MakeKeyCode(7, 0x12), 2, 1, 1, "O", "Mute", {{0xC00E2, 0, 0, ""}}});
  ClickKey(kM, [&](MacroRecordDlg&) {
    library.settings() = Choice(0, 1);
    return 1;
  });
  const auto records = store.Snapshot();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].code, kCodeM);
  EXPECT_EQ(records[1].group, "Other");
  EXPECT_EQ(driver.BoundKeys(), (std::vector<KeyCode>{kCodeN, kCodeM, MakeKeyCode(7, 0x12)}));
}

TEST_F(EditorTest, KeyZeroIsNeitherMarkedNorStored) {
  ClickKey(0, [&](MacroRecordDlg&) {
    library.settings() = Choice(2, 0);
    return 1;
  });
  EXPECT_FALSE(Marked(0));
  // The editor stores and marks nothing for id 0, yet it still saves the library and sends the
  // bound table.
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(RecordFile(), "") << "nothing stored, nothing saved";
  MacroLibrary saved;
  ASSERT_TRUE(saved.Load(dir / "macro.xml"));
  EXPECT_EQ(saved.settings().type, 2) << "the library is saved all the same";
  EXPECT_FALSE(driver.LastBoundTable().empty()) << "and the bound keys sent";
}

TEST_F(EditorTest, DeleteRemovesTheRecordLabelAndMark) {
  ClickKey(kM, [&](MacroRecordDlg&) {
    library.settings() = Choice(2, 0);
    return 1;
  });
  ASSERT_EQ(store.Count(), 1u);
  ClickKey(kM, [](MacroRecordDlg&) { return macros::kResultDelete; });
  // Delete removes the record, label and mark and saves the now-empty store, leaving no bound
  // keys.
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(Label(kM), "");
  EXPECT_FALSE(Marked(kM));
  KeyRecordStore saved;
  ASSERT_TRUE(saved.Load(dir / "record.xml"));
  EXPECT_EQ(saved.Count(), 0u);
  EXPECT_TRUE(driver.BoundKeys().empty());
}

// The window edits one set while another may be in effect: with its hook
// the editor leaves the table of bound keys to the window.
TEST_F(EditorTest, WithAChangedHookTheWindowSendsTheTable) {
  std::vector<std::size_t> counts_saved;
  // The hook reads the record file each time it runs.
  changed = [&] {
    KeyRecordStore saved;
    saved.Load(dir / "record.xml");
    counts_saved.push_back(saved.Count());
  };
  ClickKey(kM, [&](MacroRecordDlg&) {
    library.settings() = Choice(2, 0);
    return 1;
  });
  // With a hook set, the editor sends no table of bound keys.
  EXPECT_TRUE(driver.BoundKeys().empty()) << "the editor sent its own table";
  ClickKey(kM, [](MacroRecordDlg&) { return macros::kResultDelete; });
  // The hook saw 1 record after assigning and 0 after deleting, so the record file already holds
  // each change when the hook runs.
  EXPECT_EQ(counts_saved, (std::vector<std::size_t>{1, 0})) << "the hook ran before the save";
}

TEST_F(EditorTest, DeletingAKeyWithoutRecordStillClearsItsLabelAndMark) {
  store.AddOrReplace(KeyRecord{kCodeN, 2, 1, 1, "N", "Mute", {{0xC00E2, 0, 0, ""}}});
  // A stale mark and label with no stored record must still be cleared by a delete.
  picture.SetKeyMark(kM, true);
  picture.SetKeyText(kM, "stale");
  ClickKey(kM, [](MacroRecordDlg&) { return macros::kResultDelete; });
  EXPECT_EQ(Label(kM), "");
  EXPECT_FALSE(Marked(kM));
  KeyRecordStore saved;
  ASSERT_TRUE(saved.Load(dir / "record.xml"));
  EXPECT_EQ(saved.Snapshot(), store.Snapshot()) << "the store is saved unchanged";
  EXPECT_EQ(driver.BoundKeys(), std::vector<KeyCode>{kCodeN});
}

TEST_F(EditorTest, CancelLeavesRecordFileLabelAndMarkUntouched) {
  // M starts assigned and saved, with the label and mark the editor would have set.
  store.AddOrReplace(KeyRecord{kCodeM, 2, 1, 1, "M", "Mute", {{0xC00E2, 0, 0, ""}}});
  ASSERT_TRUE(store.Save());
  picture.SetKeyMark(kM, true);
  picture.SetKeyText(kM, "M : Mute");
  const std::string file = RecordFile();
  const auto table = driver.LastBoundTable();
  // Cancels after changing the settings and toggling recording. The record, file, label, mark and
  // bound table must stay as they were.
  ClickKey(kM, [&](MacroRecordDlg& d) {
    library.settings() = Choice(3, 0);
    d.RecordToggle()->Click();
    return 2;
  });
  EXPECT_EQ(RecordFile(), file);
  EXPECT_EQ(Label(kM), "M : Mute");
  EXPECT_TRUE(Marked(kM));
  EXPECT_EQ(store.Find(kCodeM)->group, "Mute");
  EXPECT_EQ(driver.LastBoundTable(), table) << "no bound keys sent";
}

// The record holds copies of the group's events: editing the group later
// changes nothing until the key is assigned again.
TEST_F(EditorTest, LaterEditsOfTheGroupDoNotReachTheKey) {
  // Assigning group 0 to M copies the group's two events into M's record.
  ClickKey(kM, [&](MacroRecordDlg&) {
    library.settings() = Choice(0, 0);
    return 1;
  });
  // On N, the dialog's event adapter empties group 0 and the dialog is cancelled. The clear still
  // reaches the library's group.
  ClickKey(kN, [&](MacroRecordDlg& d) {
    d.EventAdapter().BindGroup(0);
    d.EventAdapter().Clear();
    return 2;
  });
  EXPECT_TRUE(Events(0).empty());
  // M's record keeps the two events it copied.
  EXPECT_EQ(store.Find(kCodeM)->items.size(), 2u);
}

// The whole road in the running program's order: a click on the picture
// opens the dialog; A and B typed on the keyboard are recorded with their
// real delays; OK; then pressing the key in the filter driver makes the
// virtual keyboard type what was recorded, with those delays.
TEST_F(EditorTest, ClickRecordOkThenTheKeyPlaysWhatWasRecorded) {
  using os::sim::SimVirtualKeyboard;
  using os::sim::VirtualEvent;
  // A simulated virtual keyboard is plugged in and opened through its control path. The playback
  // engine, fed by the monitor, plays stored records through it.
  os::sim::SimHidSystem system;
  auto device = std::make_shared<SimVirtualKeyboard>();
  SimVirtualKeyboard::PlugInto(system, device);
  VHidev keyboard;
  keyboard.SetHandle(system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle);
  PlaybackEngine engine(store, keyboard);
  const MonitorRegistration main_client = monitor.Register(&engine, &PlaybackEngine::OnKeyEvent);
  ASSERT_TRUE(monitor.Restart());
  // The store is empty here, so the driver starts with no bound keys.
  monitor.SendBoundKeys(store);
  library.mutable_groups() = {MacroGroup("typed")};
  library.settings() = MacroSettings{};  // macro tab, real delay

  QWidget window;
  window.resize(200, 60);
  auto* shown = new CoordButtonImage(&window);
  shown->setGeometry(0, 0, 200, 60);
  shown->SetKeys(PictureKeys());
  // No runner is given, so the dialog really runs, with the window as its parent.
  AssignmentEditor editor(*shown, library, store, config, monitor, &window, {}, clock);
  Forward forward(editor);
  shown->SetListener(&forward);
  window.show();

  bool answered = false;
  // The setup schedules the scripted user on a zero-delay timer, which fires once the dialog's
  // event loop is running.
  editor.SetDialogSetup([&](MacroRecordDlg& dialog) {
    QTimer::singleShot(0, &dialog, [&] {
      dialog.RecordToggle()->Click();
      EXPECT_TRUE(dialog.CaptureRunning());
      // Keys are injected only once the driver holds a pending wait from the capture.
      EXPECT_TRUE(driver.WaitForPendingWait(kPatience));
      const struct {
        std::uint16_t usage;
        bool pressed;
        std::chrono::milliseconds after;
      } typed[] = {{0x04, true, 0ms}, {0x04, false, 30ms}, {0x05, true, 40ms}, {0x05, false, 50ms}};
      std::size_t n = 0;
      for (const auto& k : typed) {
        clock.Advance(k.after);
        driver.InjectKey(7, k.usage, k.pressed);
        ++n;
        // Each change must be recorded in group 0 before the next one is injected.
        EXPECT_TRUE(ProcessUntil([&] { return Events(0).size() == n; }));
      }
      answered = true;
      dialog.FindChildByName(QStringLiteral("btnOK"))->Click();
    });
  });
  // The click opens the dialog, and the scripted OK closes it before the check below.
  QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_TRUE(answered);

  // Page 7 usage 0x04 is recorded as code 0x70004 named A, and 0x05 as 0x70005 named B.
  const std::vector<MacroEvent> recorded{{0x70004, 1, 30, "A"}, {0x70004, 0, 40, "A"}, {0x70005, 1, 50, "B"},
                                         {0x70005, 0, 0, "B"}};
  ASSERT_EQ(store.Find(kCodeM), Record(0, PlayMode::Macro, 1, "typed", recorded));
  EXPECT_EQ(shown->GetKey(kM)->label, "M : typed");
  EXPECT_TRUE(shown->GetKey(kM)->marked);
  KeyRecordStore saved;  // and it survives a restart
  ASSERT_TRUE(saved.Load(dir / "record.xml"));
  EXPECT_EQ(saved.Find(kCodeM), store.Find(kCodeM));
  EXPECT_EQ(driver.BoundKeys(), std::vector<KeyCode>{kCodeM});
  EXPECT_FALSE(driver.Capturing()) << "the dialog's hand-back ended the capture";
  EXPECT_TRUE(device->Log().empty()) << "nothing played while recording";

  // M is pressed only after the driver holds a pending wait again.
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  const auto pressed_at = os::SystemClock().Now();
  driver.InjectKey(7, kM, true);
  driver.InjectKey(7, kM, false);
  // Keeps only key events from the device log, dropping other kinds.
  auto keys_typed = [](const std::vector<VirtualEvent>& log) {
    std::vector<VirtualEvent> keys;
    for (const VirtualEvent& e : log)
      if (e.kind == VirtualEvent::Kind::kKey) keys.push_back(e);
    return keys;
  };
  // Playback runs in real time, so the test waits up to kPatience for four keys.
  ASSERT_TRUE(device->WaitForLog([&](const auto& log) { return keys_typed(log).size() >= 4; }, kPatience));
  const auto typed = keys_typed(device->Log());
  ASSERT_EQ(typed.size(), 4u);
  const std::pair<std::uint16_t, bool> order[] = {{0x04, true}, {0x04, false}, {0x05, true}, {0x05, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(typed[i].usage, order[i].first) << i;
    EXPECT_EQ(typed[i].pressed, order[i].second) << i;
  }
  // Gaps are measured on the real clock and must be at least the recorded delays, and the first
  // key comes no earlier than the press.
  EXPECT_GE(typed[0].time, pressed_at);
  EXPECT_GE(typed[1].time - typed[0].time, 30ms);
  EXPECT_GE(typed[2].time - typed[1].time, 40ms);
  EXPECT_GE(typed[3].time - typed[2].time, 50ms);
  // M is bound, so none of its changes pass through to the system.
  for (const auto& change : driver.ReachedSystem()) EXPECT_NE(change.usage, kM) << "the bound key is kept from the system";
}

}  // namespace
}  // namespace kb::test
