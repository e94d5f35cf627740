#include "platform/os/platform_drivers.h"
#include "platform/os/windows/win_device_control.h"
#include "platform/os/windows/win_hook_filter.h"
#include "platform/os/windows/win_key_usage.h"
#include "platform/os/windows/win_process.h"

namespace kb::os {

ControlDeviceSystem& PlatformControlDevices() {
  static win::WinControlDevices drivers;
  static win::HookFilter hook;
  static win::DriverOrHookDevices devices(drivers, hook);
  return devices;
}

ProcessRunner& PlatformProcessRunner() {
  static win::WinProcessRunner runner;
  return runner;
}

ProcessInfo& PlatformProcessInfo() {
  static win::WinProcessInfo info;
  return info;
}

namespace {

class SendInputStandIn final : public KeyboardStandIn {
 public:
  bool Type(std::uint16_t page, std::uint16_t usage, bool pressed) override {
    const auto typed = win::TypedKeyOf({page, usage});
    if (!typed) return false;
    INPUT input = win::KeyboardInputOf(*typed, pressed, 0);
    return ::SendInput(1, &input, sizeof input) == 1;
  }
};

}  // namespace

KeyboardStandIn* PlatformKeyboardStandIn() {
  static SendInputStandIn stand_in;
  return &stand_in;
}

}  // namespace kb::os
