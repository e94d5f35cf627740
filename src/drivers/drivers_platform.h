#pragma once
#include <string>
#include <string_view>

#include "drivers/driver_setup.h"

namespace kb {

// The driver installation on the real machine, into GetVHidev(). Defined in
// the platform target (kbplatform).
DriverInstaller PlatformDriverInstaller();

// Start-up's driver set-up: whether the virtual device is present afterwards.
bool DriverSetup(std::string folder = {});
std::string GetDriverFolder();
bool RemoveVirtualDevice(std::string folder = {});
bool RunAndWait(std::string_view program, std::string_view command_line);

}  // namespace kb
