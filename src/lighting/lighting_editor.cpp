/*
 * Connects the lighting controls found in the window's tree to the mode table and the keyboard.
 * Init finds the controls and subscribes the mode combobox and both sliders, while OnCommand takes
 * the lighting buttons' clicks. Each change first goes through TakeControls into the selected
 * mode's record and then WriteLighting sends it. A new mode selection goes the other way: ShowMode
 * puts the record into the controls and panels. The subscription tokens are kept so they can be
 * withdrawn on a second Init or in the destructor.
 */
#include "lighting/lighting_editor.h"

#include <QImage>

#include "platform/ui/combobox.h"
#include "platform/ui/skin.h"
#include "platform/ui/slider.h"

namespace kb::lighting {
namespace {

// Panel names in the order of the Panel enumeration.
constexpr std::array<const char*, kPanelCount> kPanelNames{
    "bar_speed_parent",        "bar_brightness_parent", "radio_direction_parent",
    "bar_color_parent",        "bar_color_parent_black", "udef_area_parent"};

// Looks members up by consecutive ids and keeps each lookup's result in its place, so a member's
// position follows its id even when another member is missing.
ControlGroup GroupOfIds(const ui::SWindow& root, int first_id, int count) {
  std::vector<ui::SWindow*> members;
  for (int i = 0; i < count; ++i) members.push_back(root.FindChildByID(first_id + i));
  return ControlGroup(std::move(members));
}

// Masks the position to its two low bits (a value of 5 reads as 1). A missing slider gives none,
// so RecordFromControls keeps the record's own field.
std::optional<int> SliderPosition(const QPointer<ui::SSliderBar>& slider) {
  if (!slider) return std::nullopt;
  return slider->GetValue() & kSliderMax;
}

}  // namespace

LightingEditor::LightingEditor(ui::SWindow& root, device::KeyboardProtocol& protocol)
    : root_(root), protocol_(protocol) {}

LightingEditor::~LightingEditor() {
  // Only controls that still exist are unsubscribed; the guarded pointer no longer points to a
  // control once that control is destroyed.
  for (const Subscription& s : subscriptions_) {
    if (s.control) s.control->UnsubscribeEvent(s.token);
  }
}

void LightingEditor::Subscribe(ui::SWindow* control, int event_id, ui::EventHandler handler) {
  // A missing control gets no subscription, so no token is kept for it.
  if (!control) return;
  subscriptions_.push_back({control, control->SubscribeEvent(event_id, std::move(handler))});
}

void LightingEditor::FindControls() {
  mode_box_ = root_.FindChildByName<ui::SComboBox>(QStringLiteral("cmb_led_mode"));
  speed_ = root_.FindChildByName<ui::SSliderBar>(QStringLiteral("bar_speed"));
  brightness_ = root_.FindChildByName<ui::SSliderBar>(QStringLiteral("bar_brightness"));
  // Position 0 is the left radio and position 1 is the right one; RecordFromControls turns these
  // into direction values 1 and 2.
  direction_ = GroupOfIds(root_, ids::kDirectionFirst, 2);
  // Each colour row's first button stands outside its group.
  colour_ = GroupOfIds(root_, ids::kColourFirst + 1, kColourGroupSize);
  // As with the colour row, group position p is colour value p + 1.
  black_ = GroupOfIds(root_, ids::kBlackFirst + 1, kColourGroupSize);
  // Each area's group begins at its second button, so position 0 is that area's second button.
  for (int n = 1; n <= kAreaCount; ++n)
    areas_[n - 1] = GroupOfIds(root_, ids::AreaButtonId(n, 2), kColourGroupSize);
  for (std::size_t i = 0; i < kPanelCount; ++i) {
    panels_[i] = root_.FindChildByName(QLatin1String(kPanelNames[i]), QStringLiteral("window"));
  }
}

void LightingEditor::Init() {
  // Withdrawing the old subscriptions first means a repeated Init does not run each handler twice.
  for (const Subscription& s : subscriptions_) {
    if (s.control) s.control->UnsubscribeEvent(s.token);
  }
  subscriptions_.clear();
  FindControls();
  if (mode_box_) {
    // The selection is made before subscribing, so it cannot reach the handler and Init sends
    // nothing.
    mode_box_->SetCurSel(0);
    Subscribe(mode_box_, ui::kEvtCBSelChange, [this](ui::EventArgs& e) {
      if (!e.sender || !e.sender->IsClass(QStringLiteral("combobox"))) return false;
      ShowMode();
      // The new mode's record is shown before it is sent, so the keyboard gets exactly what the
      // controls now show.
      WriteLighting();
      return true;
    });
  }
  for (ui::SSliderBar* slider : {speed_.data(), brightness_.data()}) {
    if (!slider) continue;
    slider->SetRange(0, kSliderMax);
    Subscribe(slider, ui::kEvtSliderPos, [this](ui::EventArgs& e) {
      if (!e.sender || !e.sender->IsClass(QStringLiteral("sliderbar"))) return false;
      // The record is updated before the send; in the reverse order the keyboard would get the old
      // slider position.
      TakeControls();
      WriteLighting();
      return true;
    });
  }
  palette_ = PaletteFromButtons(root_);
  ShowMode();
}

bool LightingEditor::OnCommand(int id) {
  // Ids outside the lighting ranges return false, so the window can handle them elsewhere.
  if (!IsLightingCommandId(id)) return false;
  TakeControls();
  WriteLighting();
  return true;
}

void LightingEditor::RestoreFactory() {
  // The table is replaced before selecting, so the selection event's handler shows and sends the
  // default record.
  table_ = device::DefaultLightingTable();
  // The selection event shows mode 0 and sends its record.
  if (mode_box_) mode_box_->SetCurSel(0, true);
  ShowMode();
}

std::optional<int> LightingEditor::Mode() const {
  if (!mode_box_) return std::nullopt;
  return ModeFromSelection(mode_box_->GetCurSel());
}

void LightingEditor::ShowMode() {
  const std::optional<int> mode = Mode();
  if (!mode) return;
  const PanelSet shown = PanelsForMode(*mode);
  for (std::size_t i = 0; i < kPanelCount; ++i) {
    // A missing panel is neither shown nor hidden.
    if (panels_[i]) panels_[i]->SetVisible(shown.test(i));
  }
  const ControlSettings s = ControlsFromRecord(*mode, table_[static_cast<std::size_t>(*mode)]);
  if (brightness_) brightness_->SetValue(s.brightness);
  // In the area mode only the area rows are set; speed, direction and colour keep their check
  // marks.
  if (s.area_index) {
    for (int n = 0; n < kAreaCount; ++n) areas_[n].Select((*s.area_index)[n]);
  } else {
    if (speed_ && s.speed) speed_->SetValue(*s.speed);
    if (s.colour_index) (s.colour_row == ColourRow::Black ? black_ : colour_).Select(*s.colour_index);
    // A record without a right direction checks the left radio.
    direction_.Select(s.direction_index.value_or(0));
  }
  NotifyChanged();
}

ControlReadings LightingEditor::ReadControls() const {
  ControlReadings r;
  r.brightness = SliderPosition(brightness_);
  r.speed = SliderPosition(speed_);
  r.direction_index = direction_.CheckedIndex();
  r.colour_index = colour_.CheckedIndex();
  // Every group is read whatever the mode is; RecordFromControls picks the ones that mode uses.
  r.black_index = black_.CheckedIndex();
  for (int n = 0; n < kAreaCount; ++n) r.area_index[n] = areas_[n].CheckedIndex();
  return r;
}

void LightingEditor::TakeControls() {
  const std::optional<int> mode = Mode();
  if (!mode) return;
  LightingRecord& record = table_[static_cast<std::size_t>(*mode)];
  // The current record is passed in so that a missing slider's field survives the overwrite.
  record = RecordFromControls(*mode, record, ReadControls());
  NotifyChanged();
}

void LightingEditor::WriteLighting() {
  if (const std::optional<int> mode = Mode()) protocol_.WriteLighting(*mode, table_);
}

void LightingEditor::NotifyChanged() {
  const std::optional<int> mode = Mode();
  if (mode && listener_) listener_(*mode, table_[static_cast<std::size_t>(*mode)]);
}

PreviewPalette PaletteFromButtons(const ui::SWindow& root, const PreviewPalette& fallback) {
  PreviewPalette palette = fallback;
  // Colour value v comes from button id kColourFirst + v and goes to palette slot v - 1.
  for (int value = 1; value <= kColourGroupSize; ++value) {
    const ui::SWindow* button = root.FindChildByID(ids::kColourFirst + value);
    const ui::SSkin* skin = button ? button->GetSkin() : nullptr;
    if (!skin || skin->IsNull()) continue;
    const QImage part = skin->Part(0).toImage();
    if (part.isNull()) continue;
    const QRgb middle = part.pixel(part.width() / 2, part.height() / 2);
    // A see-through middle is a ring or an icon, not a swatch.
    if (qAlpha(middle) < 128) continue;
    // The mask drops the alpha byte, so the palette holds plain 0xRRGGBB colours.
    palette.colours[static_cast<std::size_t>(value - 1)] = middle & 0xFFFFFF;
  }
  return palette;
}

}  // namespace kb::lighting
