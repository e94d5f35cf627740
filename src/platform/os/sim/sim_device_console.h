#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/process.h"

namespace kb::os::sim {

// A simulated process and the files around it: the executable's path,
// whether the operating system is 64-bit and whether the process runs as
// 32-bit on it (Wow64), and a table of files and folders. The answers are
// what the test set, consistent or not.
class SimProcessInfo final : public ProcessInfo {
 public:
  void SetExecutablePath(std::string path);
  void SetWow64(bool wow64);
  void SetOperatingSystem64Bit(bool os64);
  void AddFile(const std::string& path);
  void AddDirectory(const std::string& path);
  void Remove(const std::string& path);
  bool IsFile(const std::string& path) const;

  std::optional<std::string> ExecutablePath() override;
  bool IsWow64Process() override;
  bool IsOperatingSystem64Bit() override;
  std::optional<FileAttributes> Attributes(std::string_view path) override;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> executable_;
  bool wow64_ = false;
  bool os64_ = false;
  std::map<std::string, bool, std::less<>> entries_;  // path -> is directory
};

struct SimProcessRun {
  std::string program;
  std::string command_line;
  friend bool operator==(const SimProcessRun&, const SimProcessRun&) = default;
};

// The device console tool, simulated. It starts only when its program file
// exists in the simulated files; it records every command line. " remove
// root\vhidev" calls on_remove; an install of root\vhidev with an INF that
// exists as a file calls on_install (which plugs the virtual device), unless
// installs are set to yield no device.
class SimDeviceConsole final : public ProcessRunner {
 public:
  explicit SimDeviceConsole(SimProcessInfo& files) : files_(files) {}

  void SetOnInstall(std::function<void()> on_install);
  void SetOnRemove(std::function<void()> on_remove);
  void SetInstallYieldsDevice(bool yields);

  bool RunAndWait(std::string_view program, std::string_view command_line) override;

  std::vector<SimProcessRun> Runs() const;
  std::vector<std::string> InstalledInfs() const;

 private:
  SimProcessInfo& files_;
  mutable std::mutex mutex_;
  std::function<void()> on_install_, on_remove_;
  bool install_yields_device_ = true;
  std::vector<SimProcessRun> runs_;
  std::vector<std::string> installed_;
};

}  // namespace kb::os::sim
