#include "platform/os/platform_hid.h"
#include "platform/os/platform_hid_errors.h"
#include "platform/os/windows/win_hid_system.h"
#include "platform/os/windows/win_named_gate.h"
#include "platform/os/windows/win_sendinput_keyboard.h"
#include "platform/os/windows/win_text.h"

namespace kb::os {

HidSystem& PlatformHidSystem() {
  static win::WinHidSystem system;
  return system;
}

NamedGate& PlatformNamedGate() {
  static win::MutexGate gate;
  return gate;
}

std::unique_ptr<HidHandle> PlatformUserModeKeyboard() {
  return std::make_unique<win::SendInputKeyboard>(win::KeyGuardBesideExecutable());
}

std::string ExplainHidOpenFailure(std::string_view path, std::uint32_t error) {
  const std::string what(path);
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return "access to " + what +
             " was refused: another program holds the keyboard open for itself. Close the "
             "keyboard's other utilities (or run this as administrator) and try again.";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
      return what + " is gone (the keyboard was unplugged or re-plugged); try again.";
    default:
      return what + " cannot be opened: " + win::ErrorText(error) + ".";
  }
}

}  // namespace kb::os
