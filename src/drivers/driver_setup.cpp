/*
 * Installs or opens the virtual keyboard device for a VHidev. DriverSetup first tries to open an
 * existing device. Failing that, it removes any stale node and runs devcon.exe from the driver
 * folder with the chosen INF, then tries to open again. Where a user-mode keyboard is offered, it
 * takes the device's place when the driver files are missing or the install yields nothing.
 */
#include "drivers/driver_setup.h"

namespace kb {

namespace {

// Folders are joined with the separator the executable's path uses, so a
// Windows path keeps its backslashes.
char SeparatorOf(std::string_view path) {
  // Gives '/' only for a path that has forward slashes and no backslash; an empty path gives '\\'.
  return path.find('/') != std::string_view::npos && path.find('\\') == std::string_view::npos ? '/' : '\\';
}

std::string Join(const std::string& folder, std::string_view name) {
  return folder + SeparatorOf(folder) + std::string(name);
}

}  // namespace

std::string InstallCommandLine(std::string_view inf_path) {
  // For C:\d\vhidev.inf this gives install "C:\d\vhidev.inf" root\vhidev, with a leading space.
  return " install \"" + std::string(inf_path) + "\" " + kVirtualHardwareId;
}

std::string RemoveCommandLine() { return std::string(" remove ") + kVirtualHardwareId; }

bool DriverInstaller::OpenVirtualDevice() {
  // The old handle is closed before the search, whatever the search finds.
  vhidev_.CloseHandle();
  auto handle = services_.open_virtual_device ? services_.open_virtual_device() : nullptr;
  const bool found = handle != nullptr;
  vhidev_.SetHandle(std::move(handle));
  return found;
}

bool DriverInstaller::DriverSetup(std::string folder) {
  if (OpenVirtualDevice()) return true;
  if (folder.empty()) folder = GetDriverFolder();
  // With a user-mode fallback available, missing files skip both the remove and the install.
  if (services_.open_user_mode_device && !DriverFilesPresent(folder)) return UseUserModeDevice();
  // A stale node is removed first with the same tool that installs.
  RemoveVirtualDevice(folder);
  const std::string inf = ChooseInf(folder);
  const bool ran = RunAndWait(Join(folder, "devcon.exe"), InstallCommandLine(inf));
  if (ran && OpenVirtualDevice()) return true;
  return services_.open_user_mode_device ? UseUserModeDevice() : false;
}

bool DriverInstaller::DriverFilesPresent(const std::string& folder) {
  const auto is_file = [&](std::string_view name) {
    const auto attributes = services_.process_info.Attributes(Join(folder, name));
    return attributes && !attributes->directory;
  };
  return is_file("devcon.exe") && (is_file("vhidflt.inf") || is_file("vhidev.inf"));
}

bool DriverInstaller::UseUserModeDevice() {
  vhidev_.CloseHandle();
  auto handle = services_.open_user_mode_device();
  if (handle == nullptr) return false;
  vhidev_.SetHandle(std::move(handle));
  if (services_.notice) services_.notice(kUserModeNotice);
  return true;
}

std::string DriverInstaller::ChooseInf(const std::string& folder) {
  const std::string filter_inf = Join(folder, "vhidflt.inf");
  const auto attributes = services_.process_info.Attributes(filter_inf);
  if (attributes && !attributes->directory) return filter_inf;
  return Join(folder, "vhidev.inf");
}

std::string DriverInstaller::GetDriverFolder() {
  const std::string exe = services_.process_info.ExecutablePath().value_or(std::string());
  const char sep = SeparatorOf(exe);
  const std::size_t cut = exe.find_last_of("\\/");
  const std::string base = cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
  return base + "driver" + sep + (services_.process_info.IsOperatingSystem64Bit() ? "x64" : "x86");
}

bool DriverInstaller::RemoveVirtualDevice(std::string folder) {
  if (folder.empty()) folder = GetDriverFolder();
  return RunAndWait(Join(folder, "devcon.exe"), RemoveCommandLine());
}

bool DriverInstaller::RunAndWait(std::string_view program, std::string_view command_line) {
  if (program.empty()) return false;
  return services_.processes.RunAndWait(program, command_line);
}

}  // namespace kb
