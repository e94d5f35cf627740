#pragma once
#include <cstdint>
#include <string>

#include "contracts/key_code.h"

namespace kb {

// One key event of a macro or of a key record.
struct MacroEvent {
  KeyCode code = 0;
  std::uint32_t state = 0;  // nonzero: pressed, 0: released
  std::uint32_t delay = 0;  // milliseconds to wait after this event
  std::string name;         // the key's display name when recorded (UTF-8)
  bool operator==(const MacroEvent&) const = default;
};

}  // namespace kb
