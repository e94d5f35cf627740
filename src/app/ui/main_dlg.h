#pragma once
// CMainDlg: the program's only top-level window. It hosts the keyboard
// picture, the profile and lighting controls, the frame buttons, the link to
// the vendor's site, the connection status and the tray icon, and owns the
// keyboard connection, the key event monitor and the playback engine for its
// whole life.
//
//   kb::app::CMainDlg dlg(context);
//   dlg.Create();
//   dlg.SendMessage(kb::ui::kWmInitDialog);  // connects, marks keys, starts the monitor
//   dlg.CenterWindow();
//   dlg.ShowWindow(true);
//
// Every handler runs on the window's thread. Device changes may be reported
// from any thread; they reach CheckKeyboard as a posted message.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "playback/key_monitor_start.h"
#include "device/device_connection.h"
#include "device/hid_device.h"
#include "device/keyboard_protocol.h"
#include "drivers/key_event_monitor.h"
#include "drivers/vhidev.h"
#include "keys/key_map.h"
#include "keys/key_record_store.h"
#include "platform/os/clock.h"
#include "platform/os/device_change.h"
#include "platform/os/device_control.h"
#include "platform/os/focus.h"
#include "platform/os/process.h"
#include "platform/ui/host_wnd.h"
#include "playback/playback_engine.h"

class QWidget;

namespace kb {
class CoordButtonImage;
class MacroLibrary;
namespace lighting {
class LightingEditor;
}
namespace ui {
class SComboBox;
class SShellNotifyIcon;
}  // namespace ui
}  // namespace kb

namespace kb::app {

class AppSetPanel;

// The system's device-change broadcast, as the window receives it.
inline constexpr std::uint32_t kWmDeviceChange = 0x0219;

// Menu command ids that the window acts on (More menu and tray menu).
inline constexpr int kCmdUpgrade = 1;
inline constexpr int kCmdExit = 6;
inline constexpr int kCmdShow = 7;  // tray menu: the window and any dialog over it

// The tray icon's control id in the layout.
inline constexpr int kTrayIconId = 110;

inline constexpr std::string_view kBalloonUpgradeFailed = "Failed to start the upgrade exe";
// %1: the folder of the data files.
inline constexpr std::string_view kRestoreQuestion =
    "Restore the factory settings? The keyboard's profiles and lighting go back to the factory's, "
    "and every key assignment and every macro group is erased. Copies of them are kept in %1 as "
    "record.xml.before-restore and macro.xml.before-restore.";
inline constexpr std::string_view kRestoreCopyFailed =
    "Nothing was restored: the copies of the key assignments and macros could not be written in %1. "
    "Make the folder writable (or free some space) and try again.";
inline constexpr std::string_view kBeforeRestoreSuffix = ".before-restore";
inline constexpr std::string_view kRestoreCaption = "Warning";

// The updater's file name beside the executable.
#ifdef _WIN32
inline constexpr std::string_view kUpdaterName = "update.exe";
#else
inline constexpr std::string_view kUpdaterName = "update";
#endif

// Everything the window works with, owned by whoever creates it and alive
// for the window's whole life.
struct MainDlgContext {
  device::DeviceServices device;           // the keyboard's HID system, gate, clock, diagnostics
  device::HidInterfaceFilter keyboard;     // identifiers from config.xml
  os::ControlDeviceSystem& filter_driver;  // where the key event monitor opens the driver
  os::Clock& clock;                        // the monitor's and the playback's time
  VHidev& vhidev;
  KeyRecordStore& records;
  MacroLibrary& macros;
  os::ProcessRunner& processes;                      // starts the updater
  os::DeviceChangeNotifier* device_changes = nullptr;  // null: no reconnect on plug
  QString instance_name;  // marks the window for a later start (entry 0 of the string table)
  QString website;        // the vendor's site; empty or not http(s): the link is hidden
  QString updater;        // full path; empty: the updater beside the executable
  // An installed copy is updated by the package manager: it offers no
  // Upgrade command.
  bool installed = false;
  // Tells which application is in front, for the sets of key assignments
  // per application; null: the assignments for all applications play.
  os::FocusSource* focus = nullptr;
  // Where record.xml, appsets.xml and the sets' files are; empty: the
  // folder of `records`' file.
  std::filesystem::path data_folder;
};

class CMainDlg : public ui::SHostWnd, public ICoordButtonClickListener {
 public:
  static constexpr const char* kLayout = "LAYOUT:XML_MAINWND";  // in the resource package
  explicit CMainDlg(MainDlgContext context);
  ~CMainDlg() override;

  // What a click on a key of the picture does; the assignment editor
  // installs itself here. Without it a click does nothing.
  using KeyClickHook = std::function<int(CMainDlg& window, int key_id, std::string_view key_name,
                                         int phase, unsigned flags, int x, int y)>;
  void SetKeyClickHook(KeyClickHook hook) { key_click_hook_ = std::move(hook); }

  // What the window tells the user through the status and the tray, as
  // "status: Connected" or "balloon: Failed to open USB" (the demo prints it).
  using ReportHook = std::function<void(const QString& line)>;
  void SetReportHook(ReportHook hook) { report_hook_ = std::move(hook); }

  // Message handlers.
  int OnInitDialog() override;
  bool HandleMessage(std::uint32_t msg, ui::MsgParam wp, ui::MsgLParam lp, std::intptr_t& result) override;
  int OnKeyClick(int key_id, std::string_view key_name, int phase, unsigned flags, int x, int y) override;

  // Commands, as the controls and menus run them.
  int CheckKeyboard();
  void ShowMoreMenu();
  void SwitchLanguage(bool chinese);
  void RestoreFactorySettings();
  void Upgrade();
  void OpenWebsite();
  void HideToTray();
  // The close button and the system's close: while keys are assigned here
  // it asks (or does what the user chose for good) whether to go to the
  // tray or to quit; the Exit command quits without asking.
  void CloseAsked();
  void OnMenuCommand(int id);

  // State, for the assignment editor and tests.
  bool Initialised() const { return initialised_; }
  QString StatusText() const;
  bool StatusConnected() const { return connected_; }
  int CurrentProfile() const { return model_.profile_index; }
  const device::KeyboardModel& Model() const { return model_; }
  device::HidDevice& Device() { return device_; }
  device::KeyboardProtocol& Protocol() { return protocol_; }
  KeyEventMonitor& Monitor() { return monitor_; }
  PlaybackEngine& Engine() { return engine_; }
  // The chosen set's records: what the picture shows and the editor changes.
  KeyRecordStore& Records() { return records_; }
  // The records of the set in effect: what plays.
  KeyRecordStore& ActiveRecords() { return active_records_; }
  // The sets of key assignments per application; null before
  // initialisation.
  AppSetPanel* Sets() const { return sets_.get(); }
  // The chosen set's records were changed and saved (the assignment editor).
  void OnAssignmentsChanged();
  // Marks and labels the keys again: the keyboard's tables, then the chosen
  // set's records.
  void RemarkKeys();
  MacroLibrary& Macros() { return macros_; }
  CoordButtonImage* Picture() const { return picture_; }
  ui::SShellNotifyIcon* Tray() const;
  QString UpdaterPath() const;
  // The label a key gets from its record: the name, then " : " and the
  // translated group when there is one.
  static QString KeyLabel(const KeyRecord& record);

 private:
  void MapEvents();
  void SetStatus(std::string_view text);
  void ShowBalloon(std::string_view text);
  void Report(const QString& line);
  void OnProfileChanged(int selection);
  void MarkKey(std::uint32_t key, bool marked);
  void MarkRecordedKeys();
  void StartKeyMonitor();
  void StopKeyMonitor();
  void ShowStatusIndicator();
  // record.xml and macro.xml copied to NAME.before-restore; false when a
  // copy of an existing file could not be written.
  bool KeepCopiesBeforeRestore() const;
  std::filesystem::path DataFolder() const;

  MainDlgContext context_;
  device::HidDevice device_;
  device::KeyboardProtocol protocol_;
  device::KeyboardModel model_;
  device::DeviceConnection connection_;
  KeyRecordStore& records_;
  MacroLibrary& macros_;
  KeyRecordStore active_records_;  // before the engine, which scans it
  PlaybackEngine engine_;
  KeyEventMonitor monitor_;  // after the engine: its thread may call the engine until it stops
  std::optional<MonitorRegistration> registration_;
  std::unique_ptr<lighting::LightingEditor> lighting_;
  std::unique_ptr<os::DeviceChangeSubscription> device_change_subscription_;
  std::unique_ptr<AppSetPanel> sets_;

  bool initialised_ = false;
  bool connected_ = false;
  bool lighting_pending_ = false;  // changed while the keyboard was away
  bool quitting_ = false;          // Exit chosen: the close it posts asks nothing
  CoordButtonImage* picture_ = nullptr;
  std::unique_ptr<QObject> preview_keys_;  // presses for the picture's reactive preview
  ui::SComboBox* profile_box_ = nullptr;
  ui::SWindow* status_ = nullptr;
  QWidget* status_dot_ = nullptr;
  KeyClickHook key_click_hook_;
  ReportHook report_hook_;
};

}  // namespace kb::app
