#pragma once
#include "platform/os/hid.h"

namespace kb::os::win {

// The machine's HID interfaces through the SetupAPI (the keyboard search),
// the Configuration Manager's interface list (the virtual-device search),
// CreateFileW and HID.DLL.
class WinHidSystem final : public HidSystem {
 public:
  std::optional<std::vector<HidInterfaceEntry>> EnumerateInterfaces() override;
  HidPathList ListInterfacePaths() override;
  HidOpenResult Open(std::string_view path, HidOpenMode mode) override;
};

}  // namespace kb::os::win
