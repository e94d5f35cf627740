#pragma once
#include "platform/os/device_control.h"
#include "platform/os/process.h"

namespace kb::os {

// The machine's own services, for the process-wide accessors only; engine
// classes take theirs through their constructors. Where this platform has
// no implementation yet, they behave as a machine without the devices:
// opens fail with "file not found", processes cannot be started.
ControlDeviceSystem& SystemControlDevices();
ProcessRunner& SystemProcessRunner();
ProcessInfo& SystemProcessInfo();

}  // namespace kb::os
