// Until the Linux companions land, this machine has no filter driver and no
// device console tool: every operation fails the way it fails on a machine
// without them, and the callers go on without key events or typed output.
#include "platform/os/platform_drivers.h"

namespace kb::os {
namespace {

constexpr std::uint32_t kFileNotFound = 2;

class NoControlDevices final : public ControlDeviceSystem {
 public:
  ControlOpenResult Open(std::string_view, DeviceAccess) override { return {nullptr, kFileNotFound}; }
};

class NoProcesses final : public ProcessRunner {
 public:
  bool RunAndWait(std::string_view, std::string_view) override { return false; }
};

class NoProcessInfo final : public ProcessInfo {
 public:
  std::optional<std::string> ExecutablePath() override { return std::nullopt; }
  bool IsWow64Process() override { return false; }
  std::optional<FileAttributes> Attributes(std::string_view) override { return std::nullopt; }
};

}  // namespace

ControlDeviceSystem& PlatformControlDevices() {
  static NoControlDevices devices;
  return devices;
}

ProcessRunner& PlatformProcessRunner() {
  static NoProcesses runner;
  return runner;
}

ProcessInfo& PlatformProcessInfo() {
  static NoProcessInfo info;
  return info;
}

}  // namespace kb::os
