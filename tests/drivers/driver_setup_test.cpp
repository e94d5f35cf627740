/*
 * Tests DriverInstaller on a simulated process and device console. The installer picks the driver
 * folder from the operating system's bitness. If the virtual device is already found it uses it as
 * it is. Otherwise it runs devcon to remove and then install the device, choosing vhidflt.inf over
 * vhidev.inf. It then searches again and, on success, gives VHidev an open handle. The console's
 * install and remove hooks plug the simulated virtual keyboard in and out, so a later search sees
 * the result. Further tests cover the user-mode keyboard fallback, folder choice, replacing a
 * stale handle, an explicit folder and an empty program.
 */
#include "drivers/driver_setup.h"

#include "device/diagnostics.h"
#include "device/hid_device.h"

#include <gtest/gtest.h>

#include "platform/os/sim/sim_device_console.h"
#include "platform/os/sim/sim_virtual_keyboard.h"

namespace kb {
namespace {

using os::sim::SimDeviceConsole;
using os::sim::SimHidSystem;
using os::sim::SimProcessInfo;
using os::sim::SimProcessRun;
using os::sim::SimVirtualKeyboard;

// The installer's device finder: a search whose diagnostics are discarded.
std::unique_ptr<os::HidHandle> FindVirtualDevice(os::HidSystem& system) {
  return device::OpenVirtualHidDevice(system, device::NullDiagnostics());
}

struct Case {
  const char* what;
  bool windows64;  // a 32-bit process on 64-bit Windows; else on 32-bit Windows
  bool device_present;
  std::vector<std::string> files;  // relative to the driver folder
  std::vector<std::string> directories;
  bool install_yields_device;
  bool expected;
  std::vector<std::string> command_lines;  // relative INF names spelled out in full below
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }


// The executable path from which the driver folder is derived, for example C:\App\driver\x64.
constexpr char kExe[] = R"(C:\App\kbconfig.exe)";

// The machine of the set-up: the simulated device console plugs the
// virtual device in when it installs.
class DriverSetupFixture : public ::testing::Test {
 protected:
  // The hooks tie the simulated console to the HID system: an install run plugs the shared virtual
  // keyboard in and a remove run unplugs it.
  DriverSetupFixture() {
    info.SetExecutablePath(kExe);
    console.SetOnInstall([this] { SimVirtualKeyboard::PlugInto(system, device); });
    console.SetOnRemove([this] { SimVirtualKeyboard::UnplugFrom(system); });
  }
  // A fresh installer each time, but always over the fixture's vhidev, so the handle outcome can
  // be checked afterwards.
  DriverInstaller Installer() {
    return DriverInstaller(vhidev, {console, info, [this] { return FindVirtualDevice(system); }});
  }
  SimHidSystem system;
  // Shared between the fixture and the HID system, so a test can read the keys the installed
  // device received.
  std::shared_ptr<SimVirtualKeyboard> device = std::make_shared<SimVirtualKeyboard>();
  SimProcessInfo info;
  // Members are built in declaration order, so info exists before the console that is constructed
  // from it.
  SimDeviceConsole console{info};
  VHidev vhidev;
};

class DriverSetupTest : public DriverSetupFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(DriverSetupTest, InstallsOnlyWhenTheDeviceIsMissing) {
  const Case& c = GetParam();
  // Both flags come from one field: true models a 32-bit process on 64-bit Windows.
  info.SetWow64(c.windows64);
  info.SetOperatingSystem64Bit(c.windows64);
  const std::string folder = std::string(R"(C:\App\driver\)") + (c.windows64 ? "x64" : "x86");
  for (const auto& f : c.files) info.AddFile(folder + "\\" + f);
  for (const auto& d : c.directories) info.AddDirectory(folder + "\\" + d);
  console.SetInstallYieldsDevice(c.install_yields_device);
  if (c.device_present) SimVirtualKeyboard::PlugInto(system, device);

  // An empty folder argument makes the installer use the default folder derived from the
  // executable path.
  EXPECT_EQ(Installer().DriverSetup({}), c.expected) << c.what;
  EXPECT_EQ(vhidev.HasHandle(), c.expected);

  std::vector<SimProcessRun> expected_runs;
  for (const auto& line : c.command_lines) {
    std::string expanded = line;
    // Only the first "%F" is expanded, which is enough for the single INF path each install line
    // carries.
    if (auto at = expanded.find("%F"); at != std::string::npos) expanded.replace(at, 2, folder);
    expected_runs.push_back({folder + R"(\devcon.exe)", expanded});
  }
  EXPECT_EQ(console.Runs(), expected_runs) << c.what;
  if (c.expected) {
    // A key sent after a successful set-up must reach the virtual device, which shows the kept
    // handle is the device's.
    vhidev.SendKey(0x07, 0x04, true);
    EXPECT_EQ(device->KeysDown(), std::vector<std::uint16_t>{0x04});
  }
}

// The argument string begins with a space, as do the expected install lines, because it is
// compared verbatim.
const char* const kRemove = R"( remove root\vhidev)";

// The cases show several rules. A present device needs no runs. vhidflt.inf wins over vhidev.inf,
// and a directory with that name is not taken for the file. Without any INF the tool still runs,
// naming vhidev.inf. An install that yields no device fails, and without devcon nothing runs. The
// numeric test names avoid the spaces in the descriptions.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverSetupTest,
    ::testing::Values(
        Case{"device present", true, true, {"devcon.exe", "vhidflt.inf"}, {}, true, true, {}},
        Case{"both INF files", true, false, {"devcon.exe", "vhidflt.inf", "vhidev.inf"}, {}, true, true,
             {kRemove, R"( install "%F\vhidflt.inf" root\vhidev)"}},
        Case{"only vhidev.inf", true, false, {"devcon.exe", "vhidev.inf"}, {}, true, true,
             {kRemove, R"( install "%F\vhidev.inf" root\vhidev)"}},
        Case{"a folder named vhidflt.inf", true, false, {"devcon.exe", "vhidev.inf"}, {"vhidflt.inf"}, true,
             true, {kRemove, R"( install "%F\vhidev.inf" root\vhidev)"}},
        Case{"32-bit Windows", false, false, {"devcon.exe", "vhidflt.inf"}, {}, true, true,
             {kRemove, R"( install "%F\vhidflt.inf" root\vhidev)"}},
        Case{"no INF: the tool runs, no device", true, false, {"devcon.exe"}, {}, true, false,
             {kRemove, R"( install "%F\vhidev.inf" root\vhidev)"}},
        Case{"install yields no device", true, false, {"devcon.exe", "vhidflt.inf"}, {}, false, false,
             {kRemove, R"( install "%F\vhidflt.inf" root\vhidev)"}},
        Case{"no tool", true, false, {"vhidflt.inf"}, {}, true, false, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// On a machine with a user-mode keyboard (Windows without kernel drivers):
// absent driver files are not installed, and the user-mode keyboard takes
// the device's place then and when an installation yields no device; the
// set-up says so once. The real drivers are used whenever they are there.
struct UserModeCase {
  const char* what;
  bool device_present;
  std::vector<std::string> files;
  bool install_yields_device;
  bool user_mode;  // the user-mode keyboard types afterwards (else the device)
  std::vector<std::string> command_lines;
};
void PrintTo(const UserModeCase& c, std::ostream* os) { *os << c.what; }

class UserModeSetupTest : public DriverSetupFixture, public ::testing::WithParamInterface<UserModeCase> {
 protected:
  // The writer may hold the user-mode keyboard, which goes first.
  ~UserModeSetupTest() override { vhidev.CloseHandle(); }
  // Adds the user-mode opener, which searches a separate HID system, and a sink that records
  // notices. DriverSetup can then fall back and report it.
  DriverInstaller UserModeInstaller() {
    DriverServices services{console, info, [this] { return FindVirtualDevice(system); }};
    services.open_user_mode_device = [this] { return FindVirtualDevice(user_mode_system); };
    services.notice = [this](std::string_view text) { notices.emplace_back(text); };
    return DriverInstaller(vhidev, std::move(services));
  }
  SimHidSystem user_mode_system;
  std::shared_ptr<SimVirtualKeyboard> user_mode = std::make_shared<SimVirtualKeyboard>();
  std::vector<std::string> notices;
};

// The 64-bit flag without WOW64 selects the x64 folder. The user-mode keyboard is always plugged
// in, so every case succeeds, and the expectations show which side received the key.
TEST_P(UserModeSetupTest, InstallsOnlyPresentDriversAndElseTypesInUserMode) {
  const UserModeCase& c = GetParam();
  info.SetOperatingSystem64Bit(true);
  const std::string folder = R"(C:\App\driver\x64)";
  for (const auto& f : c.files) info.AddFile(folder + "\\" + f);
  console.SetInstallYieldsDevice(c.install_yields_device);
  if (c.device_present) SimVirtualKeyboard::PlugInto(system, device);
  SimVirtualKeyboard::PlugInto(user_mode_system, user_mode);

  EXPECT_TRUE(UserModeInstaller().DriverSetup({}));
  std::vector<SimProcessRun> expected_runs;
  // Taken by value so the "%F" expansion edits a copy, not the parameter.
  for (std::string line : c.command_lines) {
    if (auto at = line.find("%F"); at != std::string::npos) line.replace(at, 2, folder);
    expected_runs.push_back({folder + R"(\devcon.exe)", line});
  }
  EXPECT_EQ(console.Runs(), expected_runs);
  vhidev.SendKey(0x07, 0x04, true);
  EXPECT_EQ(user_mode->KeysDown(), c.user_mode ? std::vector<std::uint16_t>{0x04} : std::vector<std::uint16_t>{});
  EXPECT_EQ(device->KeysDown(), c.user_mode ? std::vector<std::uint16_t>{} : std::vector<std::uint16_t>{0x04});
  // The notice appears exactly once, and only when the user-mode keyboard took the device's place.
  EXPECT_EQ(notices, c.user_mode ? std::vector<std::string>{kUserModeNotice} : std::vector<std::string>{});
}

// With the user-mode keyboard available, devcon runs only when both the tool and an INF are
// present, unlike the kernel-only cases. A present device or a successful install is still
// preferred.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserModeSetupTest,
    ::testing::Values(
        UserModeCase{"no driver files: nothing runs", false, {}, true, true, {}},
        UserModeCase{"the tool without an INF: nothing runs", false, {"devcon.exe"}, true, true, {}},
        UserModeCase{"an INF without the tool: nothing runs", false, {"vhidflt.inf"}, true, true, {}},
        UserModeCase{"drivers present: installed and used", false, {"devcon.exe", "vhidflt.inf"}, true, false,
                     {R"( remove root\vhidev)", R"( install "%F\vhidflt.inf" root\vhidev)"}},
        UserModeCase{"an installation that yields no device", false, {"devcon.exe", "vhidev.inf"}, false, true,
                     {R"( remove root\vhidev)", R"( install "%F\vhidev.inf" root\vhidev)"}},
        UserModeCase{"the device present: used as it is", true, {}, true, false, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The drivers follow the operating system: a native 64-bit build on 64-bit
// Windows takes the x64 packages as a 32-bit build there does.
struct FolderCase {
  const char* what;
  bool wow64;
  bool os64;
  const char* folder;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.what; }

class DriverFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DriverFolderTest, FollowsTheOperatingSystem) {
  const FolderCase& c = GetParam();
  SimProcessInfo info;
  SimDeviceConsole console{info};
  VHidev vhidev;
  info.SetExecutablePath(kExe);
  info.SetWow64(c.wow64);
  info.SetOperatingSystem64Bit(c.os64);
  // No device finder is needed, since only folder choice and the remove run are exercised.
  DriverInstaller installer(vhidev, {console, info, nullptr});
  EXPECT_EQ(installer.GetDriverFolder(), c.folder) << c.what;
  info.AddFile(std::string(c.folder) + R"(\devcon.exe)");
  // The remove run needs devcon in the chosen folder, and it must be the only run.
  EXPECT_TRUE(installer.RemoveVirtualDevice({}));
  ASSERT_EQ(console.Runs().size(), 1u);
  EXPECT_EQ(console.Runs()[0].program, std::string(c.folder) + R"(\devcon.exe)");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverFolderTest,
    ::testing::Values(FolderCase{"64-bit process on 64-bit Windows", false, true, R"(C:\App\driver\x64)"},
                      FolderCase{"32-bit process on 64-bit Windows", true, true, R"(C:\App\driver\x64)"},
                      FolderCase{"32-bit process on 32-bit Windows", false, false, R"(C:\App\driver\x86)"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The second set-up finds the device again. The open count stays at one, so the handle from the
// first set-up was closed before the new search.
TEST(DriverInstaller, StaleHandleIsClosedBeforeSearchingAgain) {
  SimHidSystem system;
  auto device = std::make_shared<SimVirtualKeyboard>();
  SimVirtualKeyboard::PlugInto(system, device);
  SimProcessInfo info;
  SimDeviceConsole console{info};
  VHidev vhidev;
  DriverInstaller installer(vhidev, {console, info, [&] { return FindVirtualDevice(system); }});
  ASSERT_TRUE(installer.DriverSetup({}));
  EXPECT_EQ(system.OpenHandleCount(), 1u);
  ASSERT_TRUE(installer.DriverSetup({}));
  EXPECT_EQ(system.OpenHandleCount(), 1u);
}

TEST(DriverInstaller, ExplicitFolderAndEmptyProgram) {
  SimProcessInfo info;
  SimDeviceConsole console{info};
  VHidev vhidev;
  info.AddFile(R"(D:\drv\devcon.exe)");
  DriverInstaller installer(vhidev, {console, info, nullptr});
  // An empty program fails without any run being recorded; the next check shows the remove as the
  // only run.
  EXPECT_FALSE(installer.RunAndWait("", " remove root\\vhidev"));
  EXPECT_TRUE(installer.RemoveVirtualDevice(R"(D:\drv)"));
  EXPECT_EQ(console.Runs(), (std::vector<SimProcessRun>{{R"(D:\drv\devcon.exe)", kRemove}}));
  info.SetExecutablePath("/opt/kb/kbconfig");
  // The folder keeps the separator of a "/"-style executable path. With no bitness set here, the
  // x86 folder is chosen.
  EXPECT_EQ(installer.GetDriverFolder(), "/opt/kb/driver/x86");
}

}  // namespace
}  // namespace kb
