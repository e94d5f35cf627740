#pragma once
#include <cstdint>

#include "platform/os/device_control.h"
#include "platform/os/process.h"

namespace kb::os {

// The machine's control devices, processes and files, created on first use
// and kept until exit; for the process-wide accessors only, engine classes
// take theirs through their constructors. Defined by the platform's
// implementation (target kbplatform), never by portable code.
ControlDeviceSystem& PlatformControlDevices();
ProcessRunner& PlatformProcessRunner();
ProcessInfo& PlatformProcessInfo();

// Types key changes as the keyboard would, so that assigned keys can be
// tried on the machine itself (Windows: SendInput, unmarked, which the
// filter sees as the keyboard's); null where the platform cannot.
class KeyboardStandIn {
 public:
  virtual ~KeyboardStandIn() = default;
  virtual bool Type(std::uint16_t page, std::uint16_t usage, bool pressed) = 0;
};
KeyboardStandIn* PlatformKeyboardStandIn();

}  // namespace kb::os
