#pragma once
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

}  // namespace kb::os
