// Services of a machine on which this build has no driver access yet: the
// companion drivers cannot be reached and no tool can be started, so every
// operation fails the way it fails on a machine without them.
#include "platform/os/system_services.h"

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

ControlDeviceSystem& SystemControlDevices() {
  static NoControlDevices devices;
  return devices;
}

ProcessRunner& SystemProcessRunner() {
  static NoProcesses runner;
  return runner;
}

ProcessInfo& SystemProcessInfo() {
  static NoProcessInfo info;
  return info;
}

}  // namespace kb::os
