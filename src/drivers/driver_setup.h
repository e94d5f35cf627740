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
};

// Installs the companion drivers with the device console tool when the
// virtual device is missing, and opens the device into a VHidev.
class DriverInstaller {
 public:
  DriverInstaller(VHidev& vhidev, DriverServices services)
      : vhidev_(vhidev), services_(std::move(services)) {}

  // Whether the virtual device is present afterwards. An empty folder means
  // the default driver folder.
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

  VHidev& vhidev_;
  DriverServices services_;
};

// The install command line for an INF.
std::string InstallCommandLine(std::string_view inf_path);
// The remove command line.
std::string RemoveCommandLine();

}  // namespace kb
