#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "platform/os/hid.h"

namespace kb::os {

// Where the Linux build lists the virtual keyboard among the HID interfaces.
inline constexpr char kKeydVirtualKeyboardPath[] = R"(\\?\kbconfig-keyd#virtual_keyboard)";

// The machine's HID interfaces, with the virtual keyboard reached through
// the companion service's socket rather than its hidraw node: a node's
// descriptor outlives every access check made when it was opened, while a
// connection is checked as it joins and closed when its user leaves the
// seat. The keyboard search sees the hidraw interfaces unchanged; the
// virtual-device search sees the socket channel in place of the device's
// own nodes, as the same device (vendor DEED, product FEED, control
// collection FF00/01) whose output reports the service types.
class KeydHidSystem final : public HidSystem {
 public:
  KeydHidSystem(HidSystem& devices, std::function<std::string()> socket_path,
                std::chrono::milliseconds wait = std::chrono::seconds(2));

  std::optional<std::vector<HidInterfaceEntry>> EnumerateInterfaces() override;
  HidPathList ListInterfacePaths() override;
  HidOpenResult Open(std::string_view path, HidOpenMode mode) override;

 private:
  HidSystem& devices_;
  std::function<std::string()> socket_path_;
  std::chrono::milliseconds wait_;
};

}  // namespace kb::os
