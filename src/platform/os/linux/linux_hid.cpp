/*
 * Provides the Linux HID system, its named gate, and the text that explains a failed HID open.
 * Opens go to hidraw nodes, except the virtual keyboard's path, which goes to the companion
 * service's socket. The explanation chooses its advice from that path and the error code.
 */
#include <cerrno>
#include <cstring>

#include "platform/os/linux/flock_gate.h"
#include "platform/os/linux/hidraw_path.h"
#include "platform/os/linux/hidraw_system.h"
#include "platform/os/linux/keyd_control.h"
#include "platform/os/linux/keyd_virtual_hid.h"
#include "platform/os/platform_hid.h"
#include "platform/os/platform_hid_errors.h"

namespace kb::os {

HidSystem& PlatformHidSystem() {
  // This is built before the wrapper below, so it is destroyed after it; the wrapper holds only a
  // reference to it.
  static linux_hid::HidrawSystem hidraw;
  // The virtual keyboard through the companion service's socket.
  static KeydHidSystem system(hidraw, [] { return KeydSocketPath(); });
  return system;
}

NamedGate& PlatformNamedGate() {
  static linux_hid::FlockGate gate;
  return gate;
}

// The companion service is the virtual keyboard here.
std::unique_ptr<HidHandle> PlatformUserModeKeyboard() { return nullptr; }

std::string ExplainHidOpenFailure(std::string_view path, std::uint32_t error) {
  if (path == kKeydVirtualKeyboardPath) {
    if (error == EACCES) {
      return "the companion service kbconfig-keyd lets only root, the members of group kbconfig and the "
             "user at the keyboard's seat type through its virtual keyboard.";
    }
    if (error == EBUSY) return "another program holds the companion service kbconfig-keyd; close it and try again.";
    return "the companion service kbconfig-keyd does not answer (" +
           std::string(std::strerror(static_cast<int>(error))) + "); start it with 'systemctl start kbconfig-keyd'.";
  }
  // Only a hidraw path names a /dev node. Other paths are shown as given, and any error for them
  // gets only the system's error text, with no permission or unplug advice.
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
