#pragma once
// Edit with an Enter-key event, and which a click brings back to life when
// it was disabled (list cells show their value disabled until clicked).
// Enter raises "on_key_enter" (kEvtKeyEnter) instead of reaching the edit;
// other keys edit as usual. Left clicks never reach the edit's own caret
// handling: they enable a disabled control and give it the keyboard focus.

#include "platform/ui/edit.h"

namespace kb::controls {

inline constexpr int kEvtKeyEnter = 10000500;  // "on_key_enter"

struct EventKeyEnter : ui::EventArgs {
  explicit EventKeyEnter(ui::SWindow* s) : ui::EventArgs(s, kEvtKeyEnter) {}
};

class SEditEx : public ui::SEdit {
  KB_UI_CLASS(SEditEx, ui::SEdit, "editex")
 public:
  SEditEx() = default;

 protected:
  bool OnEditKeyDown(QKeyEvent& e) override;
  bool OnEditMouse(QMouseEvent& e) override;
};

}  // namespace kb::controls
