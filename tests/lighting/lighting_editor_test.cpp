// The lighting editor on the package's main window and the simulated
// keyboard: what the controls show and the bytes on the wire.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>

#include <string>
#include <utility>
#include <vector>

#include "device/diagnostics.h"
#include "device/hid_device.h"
#include "device/keyboard_protocol.h"
#include "lighting/lighting_editor.h"
#include "package_fixture.h"
#include "platform/os/sim/simulated_machine.h"
#include "platform/ui/combobox.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/named_ids.h"
#include "platform/ui/slider.h"

namespace kb::lighting {
namespace {

::testing::Environment* const kPackageEnv = ::testing::AddGlobalTestEnvironment(new PackageEnvironment);

// The filter SetUp opens the device with; Open fails unless the simulated machine offers a
// matching interface.
constexpr device::HidInterfaceFilter kKeyboard{0x258A, 0x0049, 1, 2};

// Panels by letter: d direction, s speed, b brightness, c colour, k black
// colour, a areas.
constexpr std::pair<char, const char*> kPanelLetters[] = {
    {'d', "radio_direction_parent"}, {'s', "bar_speed_parent"},       {'b', "bar_brightness_parent"},
    {'c', "bar_color_parent"},       {'k', "bar_color_parent_black"}, {'a', "udef_area_parent"}};

// The expected wire line for one lighting report: Set("01 01 01 03 03 00") is "set 07 F7 01 01 01
// 03 03 00". The mode cases show that the first byte after the prefix is the mode number.
std::string Set(const std::string& hex) { return "set 07 F7 " + hex; }

// A window built from a layout, with the editor on it, over a simulated
// keyboard. Commands reach the editor the way the main window forwards
// them: every control command id.
class EditorRig {
  // Declared before the members that follow, so the reference is bound before the editor
  // initialiser below reads it.
  ui::SHostWnd& window_;  // first: the editor below is built on it

 public:
  // Every command with an id in the named range goes to OnCommand, whose result becomes the
  // handler's result. The lambda captures this, which is why the rig is held by unique_ptr and
  // never moved.
  explicit EditorRig(ui::SHostWnd& window) : window_(window) {
    window_.MapEvent(ui::kEvtCmd, ui::kNamedIdFirst, ui::kNamedIdLast,
                     [this](ui::EventArgs& e) { return editor.OnCommand(e.idFrom); });
  }

  // A missing control is recorded as a non-fatal failure and comes back null, so callers test the
  // result before use.
  ui::SWindow* W(const char* name) const {
    ui::SWindow* w = window_.FindChildByName(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  ui::SComboBox* ModeBox() const {
    return window_.FindChildByName<ui::SComboBox>(QStringLiteral("cmb_led_mode"));
  }
  // A pick in the mode list.
  void SelectMode(int mode) const { ModeBox()->SetCurSel(mode, true); }
  // Clicking a control that is absent only records W's failure.
  void Click(const char* name) const {
    if (ui::SWindow* w = W(name)) w->Click();
  }
  // The user moving a slider to a position.
  void Drag(const char* name, int position) const {
    auto* slider = window_.FindChildByName<ui::SSliderBar>(QString::fromLatin1(name));
    ASSERT_NE(slider, nullptr) << name;
    // Moves the underlying Qt slider, so the change reaches the editor the way a user's move does.
    slider->Slider()->setValue(position);
  }
  int SliderValue(const char* name) const {
    auto* slider = window_.FindChildByName<ui::SSliderBar>(QString::fromLatin1(name));
    // Returns -1 when there is no slider of that name and class.
    return slider ? slider->GetValue() : -1;
  }
  bool IsChecked(const std::string& name) const {
    ui::SWindow* w = W(name.c_str());
    return w && w->IsChecked();
  }
  // One letter per visible panel, in kPanelLetters order, so "dsb" means direction, speed and
  // brightness are shown. Absent panels count as hidden.
  std::string Shown() const {
    std::string letters;
    for (const auto& [letter, name] : kPanelLetters)
      if (ui::SWindow* w = window_.FindChildByName(QString::fromLatin1(name)); w && w->IsVisible())
        letters += letter;
    return letters;
  }
  // The lighting reports sent since the last call.
  std::vector<std::string> Sent() {
    std::vector<std::string> sets;
    // rfind from position 0 is a prefix test; pause and gate lines are dropped.
    for (std::string& line : machine.Wire().TakeLines())
      if (line.rfind("set ", 0) == 0) sets.push_back(std::move(line));
    // Keyboard transfers are drained as well, so they do not pile up between calls.
    machine.Keyboard().TakeTransfers();
    return sets;
  }

  // Members are built in this order, each on the one before it: machine, device, protocol, then
  // the editor on the window and protocol. Destruction runs in reverse, so the editor goes first.
  os::sim::SimulatedMachine machine;
  device::HidDevice device{
      device::DeviceServices{machine.Hid(), machine.Gate(), machine.Time(), device::NullDiagnostics()}};
  device::KeyboardProtocol protocol{device};
  LightingEditor editor{window_, protocol};
};

class LightingEditorTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    // If the base SetUp failed because the package did not open, no window is built.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(window_.Create());
    rig_ = std::make_unique<EditorRig>(window_);
    // The device is opened before Init, and the traffic from opening it is cleared, so each test
    // sees only what the editor sends.
    ASSERT_TRUE(rig_->device.Open(kKeyboard));
    rig_->machine.Wire().Clear();
    rig_->machine.Keyboard().TakeTransfers();
    rig_->editor.Init();
  }
  void TearDown() override {
    if (rig_) {
      // Every lighting report a test causes must be taken with Sent(); one left unread fails the
      // test here.
      EXPECT_EQ(rig_->Sent(), std::vector<std::string>{}) << "unexpected lighting reports";
    }
  }
  EditorRig& R() { return *rig_; }
  LightingEditor& Editor() { return rig_->editor; }

  // Declared before rig_, so rig_, whose editor holds a reference to this window, is destroyed
  // first.
  ui::SHostWnd window_{QStringLiteral("LAYOUT:XML_MAINWND")};
  std::unique_ptr<EditorRig> rig_;  // destroyed before the window
};

TEST_F(LightingEditorTest, InitShowsModeZeroAndSendsNothing) {
  // TakeLines rather than Sent, so not even a pause or gate line may have gone out during Init.
  EXPECT_EQ(R().machine.Wire().TakeLines(), std::vector<std::string>{});
  EXPECT_EQ(R().ModeBox()->GetCurSel(), 0);
  EXPECT_EQ(Editor().Mode(), 0);
  EXPECT_EQ(R().Shown(), "dsb");
  EXPECT_EQ(Editor().Table(), device::DefaultLightingTable());
}

TEST_F(LightingEditorTest, EachSendPausesAndPassesTheGate) {
  R().SelectMode(1);
  // A single send produces three lines in this order: a pause, a pass through the gate, and then
  // the report.
  EXPECT_EQ(R().machine.Wire().TakeLines(),
            (std::vector<std::string>{"pause 50 ms", "gate HidDevice", Set("01 01 01 03 03 00")}));
}

// ---- every mode: panels and the record sent on selection ------------------

struct ModeCase {
  // The combo box index to select, the expected Shown() letters, and the report bytes after the
  // prefix.
  int mode;
  const char* panels;
  const char* sent;
};

class ModeSelectionTest : public LightingEditorTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeSelectionTest, ShowsItsPanelsAndSendsItsRecord) {
  R().SelectMode(GetParam().mode);
  EXPECT_EQ(R().Shown(), GetParam().panels);
  EXPECT_EQ(R().Sent(), std::vector<std::string>{Set(GetParam().sent)});
  EXPECT_EQ(Editor().Mode(), GetParam().mode);
}

// Cases are named from their mode, such as Mode3. Mode 8's default record has zeros where the
// other modes have 01 01 03.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeSelectionTest,
    ::testing::Values(ModeCase{0, "dsb", "00 01 01 03 03 00"}, ModeCase{1, "dsbc", "01 01 01 03 03 00"},
                      ModeCase{2, "dsbc", "02 01 01 03 03 00"},
                      // Colour 1 goes out as 7 in modes 3 and 4.
                      ModeCase{3, "bk", "03 07 01 03 03 00"}, ModeCase{4, "sbc", "04 07 01 03 03 00"},
                      ModeCase{5, "sb", "05 01 01 03 03 00"}, ModeCase{6, "dsb", "06 01 01 03 03 00"},
                      ModeCase{7, "b", "07 01 01 03 03 00"}, ModeCase{8, "ba", "08 00 00 00 03 00"},
                      ModeCase{9, "b", "09 01 01 03 03 00"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return "Mode" + std::to_string(info.param.mode); });

// ---- edge cases ------------------------------------------------------------

TEST_F(LightingEditorTest, ModeThreeBlackRowStoresTheColourAndSendsItRemapped) {
  R().SelectMode(3);
  // Discards the report sent on selecting the mode.
  R().Sent();
  EXPECT_EQ(R().Shown(), "bk");
  // The black row's button 33 stores 3 in byte 0 of record 3, but the report carries 04 in that
  // place.
  R().Click("bar_color33");
  EXPECT_EQ(Editor().Table()[3].bytes[0], 3);
  EXPECT_EQ(R().Sent(), std::vector<std::string>{Set("03 04 01 03 03 00")});
  // The ordinary colour row is not what mode 3 reads.
  R().Click("bar_color5");
  EXPECT_EQ(Editor().Table()[3].bytes[0], 3);
  // The click on the ordinary colour row still sends a report, and the record it sends is
  // unchanged.
  EXPECT_EQ(R().Sent(), std::vector<std::string>{Set("03 04 01 03 03 00")});
}

TEST_F(LightingEditorTest, ModeEightStartsOnTheFirstColourOfEveryArea) {
  // Stale check marks from elsewhere do not survive showing the mode.
  R().W("udef_area3_color5")->SetCheck(true);
  R().W("udef_area6_color1")->SetCheck(true);
  R().SelectMode(8);
  for (int n = 1; n <= 6; ++n) {
    for (int b = 1; b <= 8; ++b) {
      const std::string name = "udef_area" + std::to_string(n) + "_color" + std::to_string(b);
      // After showing mode 8, button 2 of each of the six areas is the only one checked.
      EXPECT_EQ(R().IsChecked(name), b == 2) << name;
    }
  }
  EXPECT_EQ(R().Sent(), std::vector<std::string>{Set("08 00 00 00 03 00")});
  R().Click("udef_area1_color1");
  // Each area click sends the whole record. Area 1's button 1 turns the byte after the mode from
  // 00 into F0.
  EXPECT_EQ(R().Sent(), std::vector<std::string>{Set("08 F0 00 00 03 00")});
  R().Click("udef_area6_color8");
  R().Click("udef_area3_color4");
  // Area 6's button 8 sets the third byte to 06. Area 3's button 4 then sets the second byte to
  // 20, and that report still carries the earlier F0 and 06.
  EXPECT_EQ(R().Sent(), (std::vector<std::string>{Set("08 F0 00 06 03 00"), Set("08 F0 20 06 03 00")}));
}

TEST_F(LightingEditorTest, AutoColourButtonStoresZeroAndTheRowStaysAsItIs) {
  R().SelectMode(1);
  R().Click("bar_color3");
  R().Click("bar_color0");
  // The auto colour button stores 0 in byte 0 of mode 1's record.
  EXPECT_EQ(Editor().Table()[1].bytes[0], 0);
  EXPECT_EQ(R().Sent(), (std::vector<std::string>{Set("01 01 01 03 03 00"), Set("01 03 01 03 03 00"),
                                                 Set("01 00 01 03 03 00")}));
  // Through a mode that leaves the colour row alone and back: the auto
  // colour button is still the one checked.
  R().SelectMode(8);
  R().SelectMode(1);
  // After mode 8 and back, only bar_color0 is checked.
  EXPECT_TRUE(R().IsChecked("bar_color0"));
  for (int n = 1; n <= 7; ++n) EXPECT_FALSE(R().IsChecked("bar_color" + std::to_string(n))) << n;
  // Through a mode that shows colour 1 and back: showing colour 0 leaves
  // that check mark where it is, while the record keeps its 0.
  R().SelectMode(2);
  R().SelectMode(1);
  // Mode 2 checked bar_color1, and showing mode 1's colour 0 does not move that check mark.
  EXPECT_TRUE(R().IsChecked("bar_color1"));
  // One report per selection; mode 1's report keeps 00 both times.
  EXPECT_EQ(R().Sent(), (std::vector<std::string>{Set("08 00 00 00 03 00"), Set("01 00 01 03 03 00"),
                                                 Set("02 01 01 03 03 00"), Set("01 00 01 03 03 00")}));
}

TEST_F(LightingEditorTest, SpeedInModeFiveKeepsTheDefaultDirectionAndColour) {
  R().SelectMode(5);
  R().Sent();
  R().Drag("bar_speed", 1);
  // The drag changes only the fourth byte, from 03 to 01.
  EXPECT_EQ(R().Sent(), std::vector<std::string>{Set("05 01 01 01 03 00")});
  R().Drag("bar_brightness", 0);
  // The brightness drag changes only the fifth byte, from 03 to 00, and keeps the earlier speed
  // change.
  EXPECT_EQ(R().Sent(), std::vector<std::string>{Set("05 01 01 01 00 00")});
}

TEST_F(LightingEditorTest, ModeTwoComesBackWithItsSettings) {
  R().SelectMode(2);
  R().Drag("bar_speed", 1);
  R().Click("radio_direction_right");
  R().Click("bar_color5");
  // back() is the last of all the reports from the selection and the three changes; Sent() takes
  // them all.
  EXPECT_EQ(R().Sent().back(), Set("02 05 02 01 03 00"));
  R().SelectMode(7);
  EXPECT_EQ(R().Shown(), "b");
  // Mode 7 shows its own record's values rather than mode 2's: speed 3, direction left and colour
  // 1.
  EXPECT_EQ(R().SliderValue("bar_speed"), 3);
  EXPECT_TRUE(R().IsChecked("radio_direction_left"));
  EXPECT_TRUE(R().IsChecked("bar_color1"));
  R().SelectMode(2);
  EXPECT_EQ(R().Shown(), "dsbc");
  EXPECT_EQ(R().SliderValue("bar_speed"), 1);
  EXPECT_TRUE(R().IsChecked("radio_direction_right"));
  EXPECT_FALSE(R().IsChecked("radio_direction_left"));
  EXPECT_TRUE(R().IsChecked("bar_color5"));
  // Each selection resends the stored record of the mode it selects, including mode 2's changes.
  EXPECT_EQ(R().Sent(), (std::vector<std::string>{Set("07 01 01 03 03 00"), Set("02 05 02 01 03 00")}));
}

TEST_F(LightingEditorTest, FactoryRestoreShowsAndSendsModeZeroDefaults) {
  R().SelectMode(4);
  R().Click("bar_color6");
  R().Drag("bar_brightness", 1);
  R().SelectMode(6);
  R().Click("radio_direction_right");
  R().Drag("bar_speed", 0);
  R().Sent();
  // Changes made in modes 4 and 6 are dropped. The whole table returns to its defaults, but only
  // mode 0's record is sent.
  Editor().RestoreFactory();
  EXPECT_EQ(R().Sent(), std::vector<std::string>{Set("00 01 01 03 03 00")});
  EXPECT_EQ(R().ModeBox()->GetCurSel(), 0);
  EXPECT_EQ(Editor().Table(), device::DefaultLightingTable());
  EXPECT_EQ(R().Shown(), "dsb");
  EXPECT_EQ(R().SliderValue("bar_speed"), 3);
  EXPECT_EQ(R().SliderValue("bar_brightness"), 3);
  EXPECT_TRUE(R().IsChecked("radio_direction_left"));
  EXPECT_TRUE(R().IsChecked("bar_color1"));
  // Restoring while mode 0 already shows still sends it.
  Editor().RestoreFactory();
  // The report goes out even when the restore changes nothing.
  EXPECT_EQ(R().Sent(), std::vector<std::string>{Set("00 01 01 03 03 00")});
}

TEST_F(LightingEditorTest, WithoutKeyboardRecordsChangeAndNothingIsSent) {
  // With the device closed, the changes below update the table but send no report.
  R().device.Close();
  R().SelectMode(4);
  R().Click("bar_color2");
  R().Drag("bar_speed", 2);
  EXPECT_EQ(R().Sent(), std::vector<std::string>{});
  EXPECT_EQ(Editor().Table()[4], device::LightingRecord::Standard(2, 1, 2, 3));
  // The next change after reconnecting sends the current mode's record.
  ASSERT_TRUE(R().device.Open(kKeyboard));
  // Clears the lines from reopening the device.
  R().machine.Wire().Clear();
  R().Drag("bar_brightness", 2);
  // The first change after reopening sends mode 4's whole record, so it carries the changes made
  // while offline.
  EXPECT_EQ(R().Sent(), std::vector<std::string>{Set("04 04 01 02 02 00")});
}

TEST_F(LightingEditorTest, SelectionOutsideTheModesIsIgnored) {
  R().SelectMode(2);
  R().Sent();
  // The extra item makes index 10 a real selection that is not a mode, alongside -1, which selects
  // nothing.
  R().ModeBox()->InsertItem(-1, QStringLiteral("Not a mode"));
  for (int selection : {10, -1}) {
    R().ModeBox()->SetCurSel(selection, true);
    // Neither selection is a mode, so Mode() is empty and the panels stay as mode 2 left them.
    EXPECT_EQ(Editor().Mode(), std::nullopt);
    EXPECT_EQ(R().Shown(), "dsbc") << selection;
    // The command is still reported as handled, even though nothing is sent.
    EXPECT_TRUE(Editor().OnCommand(lighting::ids::kColourFirst + 4));
    R().Click("bar_color6");
    R().Drag("bar_speed", selection == 10 ? 0 : 1);
    Editor().ShowMode();
    Editor().TakeControls();
    // Without a mode, all three calls leave the table and the wire untouched.
    Editor().WriteLighting();
  }
  EXPECT_EQ(R().Sent(), std::vector<std::string>{});
  EXPECT_EQ(Editor().Table(), device::DefaultLightingTable());
}

TEST_F(LightingEditorTest, OnlyLightingButtonsAreLightingCommands) {
  // Panel parent ids and ids outside the lighting range are not lighting commands, and they send
  // nothing.
  for (int id : {ids::kColourParent, ids::kBlackParent, ids::kAreaParent, 65540, 65662})
    EXPECT_FALSE(Editor().OnCommand(id)) << id;
  EXPECT_EQ(R().Sent(), std::vector<std::string>{});
  EXPECT_TRUE(Editor().OnCommand(ids::kDirectionFirst));
  EXPECT_TRUE(Editor().OnCommand(ids::kAreaLast));
  // Both ends of the range are handled, each sending one report.
  EXPECT_EQ(R().Sent().size(), 2u);
}

TEST_F(LightingEditorTest, ListenerSeesEveryShownAndTakenRecord) {
  std::vector<std::pair<int, device::LightingRecord>> seen;
  // The listener is called with the mode and that mode's record.
  Editor().SetChangedListener([&](int mode, const device::LightingRecord& r) { seen.emplace_back(mode, r); });
  R().SelectMode(3);
  R().Click("bar_color22");
  R().Sent();
  ASSERT_EQ(seen.size(), 2u);
  // The first call comes when mode 3 is shown, with its default record; the second comes after the
  // click, with the changed record. Sent() only drains the wire here.
  EXPECT_EQ(seen[0], std::make_pair(3, device::LightingRecord::Default(3)));
  EXPECT_EQ(seen[1], std::make_pair(3, device::LightingRecord::Standard(2, 1, 3, 3)));
}

TEST_F(LightingEditorTest, AreaButtonIdsNameTheirButtons) {
  for (int n = 1; n <= 6; ++n) {
    for (int b = 1; b <= 8; ++b) {
      // AreaButtonId(3, 4), for example, must find the button named udef_area3_color4.
      ui::SWindow* w = window_.FindChildByID(ids::AreaButtonId(n, b));
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->GetName().toStdString(), "udef_area" + std::to_string(n) + "_color" + std::to_string(b));
    }
  }
}

TEST_F(LightingEditorTest, PaletteComesFromTheColourButtons) {
  EXPECT_EQ(Editor().Palette(), DefaultPreviewPalette());
  // A button that is not there keeps the fallback's colour.
  PreviewPalette fallback;
  fallback.colours.fill(0x123456);
  ui::SWindow* seven = R().W("bar_color7");
  seven->GetParentWnd()->DestroyChild(seven);
  // Palette index 6 belongs to button 7, so with the button destroyed, that one colour comes from
  // the fallback.
  const PreviewPalette read = PaletteFromButtons(window_, fallback);
  EXPECT_EQ(read.colours[0], DefaultPreviewPalette().colours[0]);
  EXPECT_EQ(read.colours[6], 0x123456u);
}

// ---- missing controls ------------------------------------------------------

// Windows built from small layouts with lighting controls missing.
class MissingControlsTest : public PackageTest {
 protected:
  // Builds the window from inline XML and opens the device; Init waits for Start, so controls can
  // be removed before the editor looks for them.
  void Build(const char* xml) {
    ASSERT_TRUE(window_.CreateFromXml(xml));
    rig_ = std::make_unique<EditorRig>(window_);
    ASSERT_TRUE(rig_->device.Open(kKeyboard));
  }
  void Remove(const char* name) {
    ui::SWindow* w = rig_->W(name);
    ASSERT_NE(w, nullptr);
    // Destroyed through its parent.
    w->GetParentWnd()->DestroyChild(w);
  }
  // Init on the reduced window must send nothing.
  void Start() {
    rig_->machine.Wire().Clear();
    rig_->editor.Init();
    EXPECT_EQ(rig_->Sent(), std::vector<std::string>{});
  }
  // Default-constructed and filled in by Build.
  ui::SHostWnd window_;
  std::unique_ptr<EditorRig> rig_;  // destroyed before the window
};

TEST_F(MissingControlsTest, MissingControlsAreLeftOut) {
  // The lighting layout on its own, as the main window includes it.
  ASSERT_NO_FATAL_FAILURE(Build(R"(<soui size="960,206"><include src="LAYOUT:ledmode"/></soui>)"));
  Remove("bar_speed");
  Remove("bar_color3");
  Remove("bar_color_parent_black");
  Start();
  EditorRig& r = *rig_;
  // The other buttons keep the colours their names give them.
  r.SelectMode(1);
  r.Click("bar_color4");
  // With bar_color3 gone, bar_color4 still sends 04, because a button's colour comes from its name
  // rather than its position.
  EXPECT_EQ(r.Sent(), (std::vector<std::string>{Set("01 01 01 03 03 00"), Set("01 04 01 03 03 00")}));
  // No speed slider: the record keeps its speed.
  r.SelectMode(5);
  r.Drag("bar_brightness", 1);
  // Without a speed slider, the brightness drag sends speed 03 unchanged and brightness 01.
  EXPECT_EQ(r.Sent(), (std::vector<std::string>{Set("05 01 01 03 03 00"), Set("05 01 01 03 01 00")}));
  // No black colour panel: mode 3 shows what it has.
  r.SelectMode(3);
  // Only the brightness panel exists to show, and the report is the same one the full layout
  // sends.
  EXPECT_EQ(r.Shown(), "b");
  EXPECT_EQ(r.Sent(), std::vector<std::string>{Set("03 07 01 03 03 00")});
}

TEST_F(MissingControlsTest, ControlOfAnotherClassCountsAsAbsent) {
  // Only the name matches: a text is no slider, a slider no mode list.
  ASSERT_NO_FATAL_FAILURE(Build(R"(<soui size="400,100">
      <sliderbar name="cmb_led_mode" pos="0,0,@100,@20" min="0" max="9"/>
      <window name="bar_brightness_parent" pos="0,30,@200,@30">
        <text name="bar_brightness" pos="0,0,@100,@20"/>
      </window>
    </soui>)"));
  Start();
  // The mode list is a slider and the brightness control is a text, so the editor finds neither;
  // Mode() is empty.
  EXPECT_EQ(rig_->editor.Mode(), std::nullopt);
  rig_->editor.RestoreFactory();
  EXPECT_TRUE(rig_->editor.OnCommand(ids::kColourFirst));
  // Moving the slider named as the mode list selects no mode, and neither the restore nor the
  // command above sends anything.
  rig_->Drag("cmb_led_mode", 4);
  EXPECT_EQ(rig_->Sent(), std::vector<std::string>{});
  // The editor does not hide the panel it could not use.
  EXPECT_TRUE(rig_->W("bar_brightness_parent")->IsVisible());
}

}  // namespace
}  // namespace kb::lighting
