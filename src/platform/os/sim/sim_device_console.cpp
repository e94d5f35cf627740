/*
 * Simulates, for tests, the facts about the process and a device console tool. SimProcessInfo
 * answers from values and a path table that the test sets, with each access under its own mutex.
 * SimDeviceConsole uses that table twice: to decide whether the tool starts at all, and whether an
 * INF named on an install line exists. Each run is recorded first and then matched against the
 * exact remove line or the install pattern. The callback that matches runs only after the
 * console's lock is released.
 */
#include "platform/os/sim/sim_device_console.h"

namespace kb::os::sim {

namespace {
constexpr std::string_view kHardwareId = R"(root\vhidev)";
constexpr std::string_view kRemovePrefix = " remove ";
constexpr std::string_view kInstallPrefix = " install \"";
}  // namespace

void SimProcessInfo::SetExecutablePath(std::string path) {
  std::lock_guard lock(mutex_);
  executable_ = std::move(path);
}

void SimProcessInfo::SetWow64(bool wow64) {
  std::lock_guard lock(mutex_);
  wow64_ = wow64;
}

void SimProcessInfo::SetOperatingSystem64Bit(bool os64) {
  std::lock_guard lock(mutex_);
  os64_ = os64;
}

// A path holds one kind only, so adding a path that is already a directory turns it into a file.
void SimProcessInfo::AddFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  entries_[path] = false;
}

void SimProcessInfo::AddDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  entries_[path] = true;
}

void SimProcessInfo::Remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  entries_.erase(path);
}

// False for a directory and for an unknown path, so RunAndWait refuses both, whether as the
// program or as the INF.
bool SimProcessInfo::IsFile(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(path);
  return it != entries_.end() && !it->second;
}

std::optional<std::string> SimProcessInfo::ExecutablePath() {
  std::lock_guard lock(mutex_);
  return executable_;
}

bool SimProcessInfo::IsWow64Process() {
  std::lock_guard lock(mutex_);
  return wow64_;
}

bool SimProcessInfo::IsOperatingSystem64Bit() {
  std::lock_guard lock(mutex_);
  return os64_;
}

std::optional<FileAttributes> SimProcessInfo::Attributes(std::string_view path) {
  std::lock_guard lock(mutex_);
  // The map's transparent comparator lets the string_view be looked up without building a string.
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return FileAttributes{it->second};
}

void SimDeviceConsole::SetOnInstall(std::function<void()> on_install) {
  std::lock_guard lock(mutex_);
  on_install_ = std::move(on_install);
}

void SimDeviceConsole::SetOnRemove(std::function<void()> on_remove) {
  std::lock_guard lock(mutex_);
  on_remove_ = std::move(on_remove);
}

void SimDeviceConsole::SetInstallYieldsDevice(bool yields) {
  std::lock_guard lock(mutex_);
  install_yields_device_ = yields;
}

bool SimDeviceConsole::RunAndWait(std::string_view program, std::string_view command_line) {
  // Failing here stands for a process that could not be created: nothing is recorded and no
  // callback runs.
  if (program.empty() || !files_.IsFile(std::string(program))) return false;
  std::function<void()> action;
  {
    std::lock_guard lock(mutex_);
    runs_.push_back({std::string(program), std::string(command_line)});
    const std::string line(command_line);
    if (line == std::string(kRemovePrefix) + std::string(kHardwareId)) {
      action = on_remove_;
    } else if (line.starts_with(kInstallPrefix) && line.ends_with(std::string("\" ") + std::string(kHardwareId))) {
      // The INF lies between the opening quote and the closing quote plus blank that come before
      // the hardware id. For install "a.inf" root\vhidev with its leading blank (28 chars), this
      // is substr(10, 28 - 10 - 11 - 2) = a.inf.
      const std::string inf = line.substr(kInstallPrefix.size(),
                                          line.size() - kInstallPrefix.size() - kHardwareId.size() - 2);
      // A missing INF still shows up among the runs, but it is neither listed as installed nor
      // answered with a device.
      if (files_.IsFile(inf)) {
        installed_.push_back(inf);
        if (install_yields_device_) action = on_install_;
      }
    }
  }
  // The callback runs outside the lock, so it can call back into this console (Runs, say) without
  // deadlocking on the non-recursive mutex.
  if (action) action();
  // Returns true for any command line once the program exists; lines that are not recognised are
  // only recorded.
  return true;
}

std::vector<SimProcessRun> SimDeviceConsole::Runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

std::vector<std::string> SimDeviceConsole::InstalledInfs() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

}  // namespace kb::os::sim
