#pragma once
#include "platform/os/hid.h"

namespace kb::os {

// The machine's real HID interfaces and named gates, created on first use
// and kept until exit. Defined by the platform's implementation (target
// kbplatform), never by portable code.
HidSystem& PlatformHidSystem();
NamedGate& PlatformNamedGate();

}  // namespace kb::os
