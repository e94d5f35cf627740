#pragma once
// Placeholder for the lighting editor (lighting/lighting_editor.h) with the
// same interface; it shows and sends nothing. Replaced by the editor's own
// header when that lands.
#include "device/keyboard_protocol.h"
#include "platform/ui/swindow.h"

namespace kb::lighting {

class LightingEditor {
 public:
  LightingEditor(ui::SWindow& /*root*/, device::KeyboardProtocol& /*protocol*/) {}
  void Init() {}
  bool OnCommand(int /*id*/) { return false; }
  void RestoreFactory() {}
};

}  // namespace kb::lighting
