// kbconfig: the keyboard's configuration program. The arguments are read
// before Qt starts, so --help and --version work without a display.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "datafiles/app_config.h"
#include "app/data_folders.h"
#include "app/demo/demo_machine.h"
#include "app/ui/demo_session.h"
#include "app/ui/program.h"
#include "device/device_platform.h"
#include "drivers/drivers_platform.h"
#include "platform/os/platform_device_change.h"
#include "platform/os/platform_drivers.h"
#include "platform/os/platform_focus.h"
#include "platform/os/user_folders.h"
#include "platform/os/window_cover.h"
#ifdef _WIN32
#include "app/ui/device_change_events.h"
#include "app/ui/main_dlg.h"
#include "platform/os/windows/win_device_change.h"
#endif

namespace {

constexpr char kUsage[] =
    "usage: kbconfig [--simulated] [--set NAME] [--screenshot FILE]\n"
    "       kbconfig --help | --version\n"
    "Configures the RGB gaming keyboard: lighting, profiles, key assignments.\n"
    "Its resources (uires) and settings (config.xml) lie beside the executable.\n"
    "An installed kbconfig keeps your macros (macro.xml) and key assignments\n"
    "(record.xml) in $XDG_CONFIG_HOME/kbconfig (by default ~/.config/kbconfig)\n"
    "and reads a config.xml you put there instead of the installed one; a copy\n"
    "that is not installed keeps all three beside the executable.\n"
    "  --simulated        demo: a simulated keyboard and drivers; the keyboard's\n"
    "                     wire traffic and what the virtual keyboard types are\n"
    "                     printed, keys typed into the window are pressed on it\n"
    "  --set NAME         open on the key assignments of the application set\n"
    "                     NAME (kbctl sets lists them)\n"
    "  --screenshot FILE  render the main window after start-up to FILE (PNG),\n"
    "                     print its path and end; needs no display\n"
    "  --help             this text\n"
    "  --version          the program's version\n";

// screenshot stays empty unless --screenshot is given, and the display check tests that emptiness;
// set stays empty unless --set is given.
struct Arguments {
  bool simulated = false;
  QString screenshot;
  std::string set;
};

// Exit code 2 and a line on stderr for arguments that make no sense.
int UsageError(const std::string& message) {
  // Writes the message and the full usage to stderr and returns 2, so main can return its result
  // directly.
  std::cerr << "kbconfig: " << message << "\n" << kUsage;
  return 2;
}

// A variable that is set but empty counts as unset.
bool HasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// What the main window of the real machine needs of the platform besides
// the OS services: on Windows the device-change messages it receives are
// the platform's device-change notifications.
std::unique_ptr<QObject> AttachToPlatform([[maybe_unused]] kb::app::CMainDlg& window) {
#ifdef _WIN32
  // Built only on Windows. The callback turns each device-change message the window receives into
  // the platform's device-change notification.
  auto events = std::make_unique<kb::app::DeviceChangeEvents>([] { kb::os::win::DeviceChangeHeard(); });
  if (!events->Listen(window)) {
    std::cerr << "kbconfig: warning: Windows refused to report HID devices to the window; a keyboard "
                 "plugged in later may need the program restarted\n";
  }
  // If Listen fails the events object is still returned, and the program runs on with only a
  // warning.
  return events;
#else
  return nullptr;
#endif
}

// The window system the toolkit runs on tells, where it can, when the
// main window is covered; the demo's window is as real as any.
std::unique_ptr<kb::os::WindowCover> CoverWatch(std::uint64_t native_window) {
  // platformName is read from the running QGuiApplication, so this is only valid once main has
  // created it.
  return kb::os::PlatformWindowCover(QGuiApplication::platformName().toStdString(), native_window);
}

int RunReal(const kb::app::ProgramOptions& options, const kb::app::DataFolders& folders) {
  // The members are given by position, so their order must match ProgramServices. The {} leaves
  // empty the slot that RunDemo fills with its line printer.
  kb::app::ProgramServices services{kb::device::PlatformDeviceServices(),
                                    kb::os::PlatformControlDevices(),
                                    kb::os::SystemClock(),
                                    kb::os::PlatformProcessRunner(),
                                    kb::os::PlatformProcessInfo(),
                                    &kb::os::PlatformDeviceChanges(),
                                    [](kb::VHidev&) { return kb::DriverSetup(); },
                                    AttachToPlatform,
                                    {},
                                    folders,
                                    [] { return kb::os::PlatformFocusSource(); },
                                    CoverWatch};
  return kb::app::RunProgram(services, options);
}

int RunDemo(const kb::app::ProgramOptions& options, const kb::app::DataFolders& folders) {
  // The simulated keyboard is the one the settings in use name.
  kb::AppConfig ids;
  // The demo keyboard takes its ids from whichever config.xml the folders point to.
  ids.Load(folders.ConfigFile());
  kb::demo::DemoMachine machine(
      {ids.vendor_id(), ids.product_id(), ids.interface_number(), ids.subdevice()});
  // One mutex serializes every line that the demo session and the line printer write to std::cout.
  // Both lambdas capture it and the machine by reference; both objects live on this stack frame
  // until RunProgram returns.
  std::mutex out_mutex;
  kb::app::ProgramServices services{
      machine.KeyboardServices(),
      machine.FilterDriver(),
      kb::os::SystemClock(),
      kb::os::PlatformProcessRunner(),
      kb::os::PlatformProcessInfo(),
      &machine.DeviceChanges(),
      [&machine](kb::VHidev& vhidev) { return machine.DriverSetup(vhidev); },
      [&machine, &out_mutex](kb::app::CMainDlg& window) -> std::unique_ptr<QObject> {
        return std::make_unique<kb::app::DemoSession>(machine, window, std::cout, out_mutex);
      },
      [&out_mutex](const std::string& line) {
        std::lock_guard lock(out_mutex);
        // std::endl flushes each line at once.
        std::cout << line << std::endl;
      },
      folders,
      [&machine] { return machine.NewFocusSource(); },
      CoverWatch};
  return kb::app::RunProgram(services, options);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Arguments are handled in order, so "kbconfig --bogus --help" reports the unknown argument,
    // while "kbconfig --help --bogus" prints the help.
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << "kbconfig " << KB_VERSION << "\n";
      return 0;
    }
    if (a == "--simulated") {
      args.simulated = true;
    } else if (a == "--screenshot") {
      // An empty next argument is refused just like a missing one.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return UsageError("--screenshot needs a file name");
      args.screenshot = QString::fromLocal8Bit(argv[++i]);
    } else if (a == "--set") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return UsageError("--set needs the name of a set");
      args.set = argv[++i];
    } else {
      return UsageError("unknown argument '" + std::string(a) + "'");
    }
  }

  // Windows always has a desktop to show the window on.
  const bool windows = QSysInfo::productType() == QLatin1String("windows");
  // Setting QT_QPA_PLATFORM counts as having a display, because Qt then uses the platform named
  // there.
  if (!windows && !HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY") && !HasEnv("QT_QPA_PLATFORM")) {
    // Without a display, only a screenshot run can go on; it is switched to Qt's offscreen
    // platform.
    if (args.screenshot.isEmpty()) {
      std::cerr << "kbconfig: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it on a "
                   "desktop, or render the window with: kbconfig --simulated --screenshot FILE\n";
      return 2;
    }
    // A rendering needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }

  // Qt sees only the program name, so kbconfig's own options never reach it. QApplication keeps a
  // reference to its argc, which is why this is a named variable that outlives qt.
  int qt_argc = 1;
  QApplication qt(qt_argc, argv);
  QApplication::setApplicationName(QStringLiteral("kbconfig"));
  QApplication::setApplicationVersion(QStringLiteral(KB_VERSION));
  // Lets the desktop match the window to the installed menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.kbconfig.kbconfig"));
  // Hidden in the tray, the window is still the program.
  QApplication::setQuitOnLastWindowClosed(false);

  const kb::app::ProgramOptions options{args.screenshot, args.set};
  // Data folders come from the executable's folder and the user's config home, and both RunReal
  // and RunDemo receive them.
  const QString program_folder = kb::app::ExecutableFolder(kb::os::PlatformProcessInfo());
  const kb::app::DataFolders folders =
      kb::app::LocateDataFolders(kb::app::LocalPath(program_folder), kb::os::UserConfigHome());
  // --simulated swaps the device, driver, device-change and focus services for the demo machine's,
  // while the rest of the program is shared.
  return args.simulated ? RunDemo(options, folders) : RunReal(options, folders);
}
