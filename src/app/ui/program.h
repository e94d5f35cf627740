#pragma once
// The program's start-up, message loop and shutdown, over the machine the
// entry point hands in (the real one, or the demo's simulated one).
//
//   QApplication qt(argc, argv);
//   kb::app::ProgramServices services{...};
//   return kb::app::RunProgram(services, options);

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "app/data_folders.h"
#include "device/hid_device.h"
#include "drivers/vhidev.h"
#include "platform/os/clock.h"
#include "platform/os/device_change.h"
#include "platform/os/device_control.h"
#include "platform/os/focus.h"
#include "platform/ui/host_wnd.h"
#include "platform/os/process.h"

class QObject;

namespace kb {
class AppConfig;
class KeyRecordStore;
class MacroLibrary;
namespace ui {
class SApplication;
class SRenderFactory;
}  // namespace ui
}  // namespace kb

namespace kb::app {

class CMainDlg;

// The machine the program runs on.
struct ProgramServices {
  device::DeviceServices device;           // the keyboard's HID system, gate, clock, diagnostics
  os::ControlDeviceSystem& filter_driver;  // the key event monitor's driver
  os::Clock& clock;                        // the monitor's and the playback's time
  os::ProcessRunner& processes;
  os::ProcessInfo& process_info;
  os::DeviceChangeNotifier* device_changes = nullptr;
  // Installs the companion drivers when needed and opens the virtual
  // keyboard into the writer; whether it is there.
  std::function<bool(VHidev&)> driver_setup;
  // Attached to the main window after its controls exist and before its
  // initialisation; released before the window (the demo's session).
  std::function<std::unique_ptr<QObject>(CMainDlg&)> attach_window;
  // Lines about the start for a person watching (the demo); may be null.
  std::function<void(const std::string&)> note;
  // Where the resources and data files are; an empty program folder means
  // a portable copy in the executable's folder.
  DataFolders folders;
  // Makes the source that tells which application is in front (the key
  // assignments follow it); null, or a null source: the assignments for all
  // applications play everywhere.
  std::function<std::unique_ptr<os::FocusSource>()> focus_source;
  // Watches whether other windows cover the main window whole (its
  // animations rest meanwhile); null where nothing can tell.
  ui::SHostWnd::CoverWatchFactory cover_watch;
};

struct ProgramOptions {
  QString screenshot;  // not empty: render the window to this PNG and end
  std::string set;     // not empty: the application set the window opens on
};

// A file name between Qt and the standard library, in the system's own
// encoding of names.
std::filesystem::path LocalPath(const QString& folder);
QString QtPath(const std::filesystem::path& path);

// The executable's folder: from the process facts, else from Qt.
QString ExecutableFolder(os::ProcessInfo& info);

// The toolkit brought up on the program folder's resource package "uires",
// with the three data files loaded and the interface language chosen by the
// config.xml in use.
class ProgramHost {
 public:
  ProgramHost();
  ~ProgramHost();
  ProgramHost(const ProgramHost&) = delete;
  ProgramHost& operator=(const ProgramHost&) = delete;

  // False, with `error` saying what is missing, when the resource package
  // cannot be read; the data files are optional. An installed copy writes
  // the data files its user does not have yet, so that they find them (and
  // their mode) where the help says.
  bool Start(const DataFolders& folders, AppConfig& config, MacroLibrary& macros, KeyRecordStore& records,
             std::string* error);
  // The same for a portable copy in `folder`.
  bool Start(const QString& folder, AppConfig& config, MacroLibrary& macros, KeyRecordStore& records,
             std::string* error);
  ui::SApplication& App() { return *app_; }
  // Entry 0 of the named string table; empty when there is none.
  QString InstanceName() const;
  // What Start found, for a person watching: the files read and the language.
  const std::string& Summary() const { return summary_; }
  // What the user must hear of in the window (a data file set aside, a
  // settings file that could not be read), translated; empty when all is well.
  const QStringList& Problems() const { return problems_; }

 private:
  std::shared_ptr<ui::SRenderFactory> render_;
  std::unique_ptr<ui::SApplication> app_;
  void NoteProblems(bool config_read, const std::filesystem::path& config_file,
                    std::initializer_list<std::optional<std::filesystem::path>> kept);

  std::string summary_;
  QStringList problems_;
};

// What the window says of a data file set aside at start-up (%1 its name,
// %2 the copy) and of a settings file that could not be read (%1).
inline constexpr char kUnreadableKeptText[] =
    "%1 could not be read, so the program started without its content. The file is kept as %2; "
    "your next change replaces %1, so mend or copy back the kept file before changing anything.";
inline constexpr char kConfigUnreadableText[] =
    "The settings file %1 could not be read: the keyboard may not be found and the lists of media keys "
    "and key combinations are empty. Mend the file or reinstall the program, then start it again.";

// The interface language the user last chose ("cn" or "en"), kept in the
// data folder beside record.xml (config.xml is the installer's and is never
// written); it wins over config.xml's choice.
inline constexpr char kLanguageFileName[] = "language";
std::optional<bool> ChosenChinese(const std::filesystem::path& data_folder);
bool RememberLanguage(const std::filesystem::path& data_folder, bool chinese);

// Runs the program until its main window is destroyed; the exit code (0
// when another instance was already running).
int RunProgram(const ProgramServices& services, const ProgramOptions& options);

}  // namespace kb::app
