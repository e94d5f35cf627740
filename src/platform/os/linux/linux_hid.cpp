#include <cerrno>
#include <cstring>

#include "platform/os/linux/flock_gate.h"
#include "platform/os/linux/hidraw_path.h"
#include "platform/os/linux/hidraw_system.h"
#include "platform/os/platform_hid.h"
#include "platform/os/platform_hid_errors.h"

namespace kb::os {

HidSystem& PlatformHidSystem() {
  static linux_hid::HidrawSystem system;
  return system;
}

NamedGate& PlatformNamedGate() {
  static linux_hid::FlockGate gate;
  return gate;
}

// The companion service is the virtual keyboard here.
std::unique_ptr<HidHandle> PlatformUserModeKeyboard() { return nullptr; }

std::string ExplainHidOpenFailure(std::string_view path, std::uint32_t error) {
  const auto parts = linux_hid::ParseHidrawPath(path);
  const std::optional<std::string> node =
      parts ? std::optional<std::string>("/dev/" + parts->node) : std::nullopt;
  const std::string what = node ? *node : std::string(path);
  const int code = static_cast<int>(error);
  if (node && (code == EACCES || code == EPERM)) {
    return "permission to open " + what +
           " was refused. Install the udev rule 70-kbconfig.rules into /etc/udev/rules.d, run "
           "'udevadm control --reload' and plug the keyboard in again (the rule gives the user "
           "at the seat access), or run this as a user who may open " + what + ".";
  }
  if (node && code == ENOENT) {
    return what + " is gone (the device was unplugged or re-plugged); try again.";
  }
  return what + " cannot be opened: " + std::strerror(code) + ".";
}

}  // namespace kb::os
