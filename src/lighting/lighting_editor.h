#pragma once
// The lighting editor inside the main window: one record per lighting mode,
// the controls of the selected mode shown, every change copied into the
// mode's record and sent to the keyboard at once. Runs on the window's
// thread; each send pauses 50 ms there first.
//
// The controls are found in the window's control tree (by name or table
// id, with a class check where the class matters); a control that is
// missing is left out: its group keeps an empty position, its panel is
// neither shown nor hidden, and a missing slider leaves its field alone.

#include <QPointer>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "device/keyboard_protocol.h"
#include "lighting/lighting_model.h"
#include "lighting/lighting_preview.h"
#include "platform/ui/swindow.h"

namespace kb::ui {
class SComboBox;
class SSliderBar;
}  // namespace kb::ui

namespace kb::lighting {

using ControlGroup = BasicControlGroup<ui::SWindow>;

class LightingEditor {
 public:
  // Called with the selected mode and its record whenever the editor has
  // shown a mode or taken the controls into a record.
  using ChangedListener = std::function<void(int mode, const LightingRecord& record)>;

  // `root` is the main window's control tree; both outlive the editor or
  // the editor's subscriptions end with the controls.
  LightingEditor(ui::SWindow& root, device::KeyboardProtocol& protocol);
  ~LightingEditor();
  LightingEditor(const LightingEditor&) = delete;
  LightingEditor& operator=(const LightingEditor&) = delete;

  // Finds the controls, selects mode 0, subscribes the mode selection and
  // the sliders' position changes, and shows mode 0. Sends nothing.
  void Init();
  // A control command from the window; true when `id` is a lighting button
  // (its change has then been taken and sent).
  bool OnCommand(int id);
  // Every record back to its default, mode 0 selected with its selection
  // event (shown and sent), then shown once more.
  void RestoreFactory();

  // Puts the selected mode's record into the controls and shows its panels.
  void ShowMode();
  // Copies the controls into the selected mode's record.
  void TakeControls();
  // Sends the selected mode's record (nothing with no mode or no keyboard).
  void WriteLighting();

  const std::array<LightingRecord, 10>& Table() const { return table_; }
  // The selected mode; none when the selection is not 0 to 9 or there is
  // no mode combobox.
  std::optional<int> Mode() const;
  void SetChangedListener(ChangedListener listener) { listener_ = std::move(listener); }
  // The colours of the layout's colour buttons, read at Init.
  const PreviewPalette& Palette() const { return palette_; }

 private:
  struct Subscription {
    QPointer<ui::SWindow> control;
    int token = 0;
  };
  void FindControls();
  void Subscribe(ui::SWindow* control, int event_id, ui::EventHandler handler);
  ControlReadings ReadControls() const;
  void NotifyChanged();

  ui::SWindow& root_;
  device::KeyboardProtocol& protocol_;
  LightingTable table_ = device::DefaultLightingTable();
  ChangedListener listener_;
  PreviewPalette palette_ = DefaultPreviewPalette();

  QPointer<ui::SComboBox> mode_box_;
  QPointer<ui::SSliderBar> speed_;
  QPointer<ui::SSliderBar> brightness_;
  ControlGroup direction_;
  ControlGroup colour_;
  ControlGroup black_;
  std::array<ControlGroup, kAreaCount> areas_;
  std::array<QPointer<ui::SWindow>, kPanelCount> panels_;
  std::vector<Subscription> subscriptions_;
};

// The colours the colour buttons bar_color1 to bar_color7 show: the middle
// pixel of each button's skin in its normal state. A button or skin that
// cannot be read keeps the colour of `fallback`.
PreviewPalette PaletteFromButtons(const ui::SWindow& root,
                                  const PreviewPalette& fallback = DefaultPreviewPalette());

}  // namespace kb::lighting
