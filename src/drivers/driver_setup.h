#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/vhidev.h"
#include "platform/os/hid.h"
#include "platform/os/process.h"

namespace kb {

inline constexpr char kVirtualHardwareId[] = R"(root\vhidev)";

// What the driver installation needs from the machine.
struct DriverServices {
  os::ProcessRunner& processes;
  os::ProcessInfo& process_info;
  // Finds the virtual device's control collection; null when absent.
  std::function<std::unique_ptr<os::HidHandle>()> open_virtual_device;
  // Where the machine has one, the virtual keyboard in user mode that
  // stands in for the device when the drivers are not there (null: none).
  std::function<std::unique_ptr<os::HidHandle>()> open_user_mode_device = nullptr;
  // Told once per set-up that assigned keys play through the user-mode path.
  std::function<void(std::string_view)> notice = nullptr;
};

// What the set-up says when it turns to the user-mode path.
inline constexpr char kUserModeNotice[] =
    "No keyboard drivers are installed: assigned keys play through the user-mode path "
    "(a keyboard hook and SendInput).\n";

// Installs the companion drivers with the device console tool when the
// virtual device is missing, and opens the device into a VHidev.
class DriverInstaller {
 public:
  DriverInstaller(VHidev& vhidev, DriverServices services)
      : vhidev_(vhidev), services_(std::move(services)) {}

  // Whether the virtual device is present afterwards. An empty folder means
  // the default driver folder. Where the machine has a user-mode keyboard,
  // driver files that are absent (no device console tool or no INF) are not
  // installed: the user-mode keyboard takes the device's place, as it does
  // when an installation yields no device.
  bool DriverSetup(std::string folder);
  // The executable's folder, then "driver", then "x64" on a 64-bit
  // operating system (a 64-bit process, or a 32-bit one under Wow64) and
  // "x86" otherwise: the drivers must match the system, not the process.
  std::string GetDriverFolder();
  // Whether the tool could be started.
  bool RemoveVirtualDevice(std::string folder);
  // Whether the process was created; waits for it to end.
  bool RunAndWait(std::string_view program, std::string_view command_line);

  // The INF that an install from `folder` names.
  std::string ChooseInf(const std::string& folder);

 private:
  bool OpenVirtualDevice();
  bool DriverFilesPresent(const std::string& folder);
  bool UseUserModeDevice();

  VHidev& vhidev_;
  DriverServices services_;
};

// The install command line for an INF.
std::string InstallCommandLine(std::string_view inf_path);
// The remove command line.
std::string RemoveCommandLine();

}  // namespace kb
