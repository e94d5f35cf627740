#pragma once
#include "platform/os/hid.h"

namespace kb::os {

// The machine's real HID interfaces and named gates, created on first use
// and kept until exit. Defined by the platform's implementation (target
// kbplatform), never by portable code.
HidSystem& PlatformHidSystem();
NamedGate& PlatformNamedGate();
// A virtual keyboard in user mode that takes the virtual HID device's
// output reports where no such device is installed (Windows: SendInput);
// null where the platform has none.
std::unique_ptr<HidHandle> PlatformUserModeKeyboard();

}  // namespace kb::os
