#pragma once
// MacroRecordDlg: the modal dialog in which the user decides what the keys
// picked on the keyboard picture will do (a macro, a single key, a media
// key or a key combination), and in which the macro library is edited and
// recorded. Every choice is stored in the library at once, so the dialog
// opens next time where the user left it.
//
//   kb::macros::MacroRecordDlg dlg(picture, keys, library, monitor, config);
//   monitor.SendCaptureRequest();
//   switch (dlg.DoModal(mainWindow)) { case 1: ...; case kResultDelete: ...; }
//
// While it exists the dialog is the key event monitor's newest client and
// consumes every key event: the monitor thread only posts kWmKeyEvent, and
// recording runs here on the UI thread. Destroying it hands the monitor
// back (unregisters, then restarts it without a capture request).

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/key_event_monitor.h"
#include "keys/combo_recorder.h"
#include "macros/macro_library.h"
#include "macros/ui/macro_adapters.h"
#include "platform/os/clock.h"
#include "platform/ui/host_wnd.h"

namespace kb {
class AppConfig;
class CoordButtonImage;
}  // namespace kb

namespace kb::ui {
class SComboBox;
class SEdit;
class SListView;
class SMCListView;
class STabCtrl;
}  // namespace kb::ui

namespace kb::macros {

// A key event from the monitor: wParam (usage page << 16) | usage id,
// lParam 1 for a press, 0 for a release.
inline constexpr std::uint32_t kWmKeyEvent = ui::kWmUser + 1;

// Dialog results besides ui::kIdOk (1) and ui::kIdCancel (2).
inline constexpr int kResultDelete = 65580;  // btnDelete: remove the keys' assignments

// Identifiers of the layout's controls that the dialog finds by id.
inline constexpr int kIdTabMode = 65549;
inline constexpr int kIdRecord = 65574;
inline constexpr int kIdRealDelay = 65571;
inline constexpr int kIdFixedDelay = 65572;
inline constexpr int kIdNoDelay = 65573;
inline constexpr int kIdDelayTime = 65570;
inline constexpr int kIdRepeatTimes = 65569;
inline constexpr int kIdSingleRecord = 65575;
inline constexpr int kIdSingleKey = 65576;
inline constexpr int kIdMediaKeys = 65577;
inline constexpr int kIdFunctionKeys = 65578;

// Where recording scrolls the event list after a release: past any end,
// so the list shows its last rows.
inline constexpr int kScrollToEnd = 1000000;

// How a macro assignment plays, as the play list offers it, in its order.
struct PlayChoice {
  std::int32_t play;  // PlayMode value stored in the library's "play"
  const char* text;   // translated when shown
};
inline constexpr PlayChoice kPlayChoices[] = {
    {8, "Repeat count times"},
    {3, "While the key is held"},
    {4, "Press on, press off"},
    {5, "Until another key"},
    {6, "Until any key"},
};

// The keys being assigned: key id reduced to one byte -> display name
// (UTF-8), in key order.
using KeysBeingAssigned = std::map<std::uint8_t, std::string>;

// The file dialogs' name for "*.mcr" files, in the interface language.
QString MacroFileFilterDescription();

// How the dialog asks for a macro file's name and tells the user that
// something failed. Tests replace them; the defaults are the toolkit's file
// dialogs (MacroFileFilterDescription(), "*.mcr;") and message box.
struct MacroDialogPrompts {
  // The chosen path, or nothing when the user cancelled.
  std::function<std::optional<QString>(QWidget* owner, bool save)> choose_file;
  std::function<void(QWidget* owner, const QString& caption, const QString& text)> show_message;
};
MacroDialogPrompts DefaultMacroDialogPrompts();

class MacroRecordDlg : public ui::SHostDialog, public IOnMacroGroupClickedListener {
  KB_UI_CLASS(MacroRecordDlg, ui::SHostDialog, "macro::Grouplg")
 public:
  // Loads "LAYOUT:macro" and registers with the monitor. `picture` is kept
  // for the caller's sake only; `keys`, `library`, `monitor`, `config` and
  // `clock` must outlive the dialog.
  MacroRecordDlg(CoordButtonImage& picture, const KeysBeingAssigned& keys, MacroLibrary& library,
                 KeyEventMonitor& monitor, const AppConfig& config, os::Clock& clock = os::SystemClock());
  ~MacroRecordDlg() override;

  int OnInitDialog() override;
  bool HandleMessage(std::uint32_t msg, ui::MsgParam wp, ui::MsgLParam lp, std::intptr_t& result) override;
  bool OnEvent(ui::EventArgs& e) override;
  void OnMacroGroupClicked(std::int32_t index, std::string_view name) override;

  // The monitor's client; runs on the monitor thread, posts kWmKeyEvent and
  // consumes the event.
  int OnMonitorKeyEvent(std::uint16_t page, std::uint16_t usage, bool pressed);
  // kWmKeyEvent on the UI thread: records, captures the single key, or
  // ignores the event, by the selected tab.
  void OnKeyEvent(KeyCode code, bool pressed);
  // kWmKeyEvent's lParam: bit 0 the pressed flag, above it the capture
  // epoch the event was heard in (events of an earlier one are dropped).
  ui::MsgLParam KeyEventLParam(bool pressed) const;

  void SetPrompts(MacroDialogPrompts prompts) { prompts_ = std::move(prompts); }

  // State, for the assignment editor and tests.
  bool CaptureRunning() const { return capture_running_; }
  // Milliseconds of the clock at the last recorded event; none until one.
  std::optional<std::int64_t> LastEventTime() const { return last_event_ms_; }
  MacroGroupAdapter& GroupAdapter() { return *groups_; }
  KeyAndDelayAdapter& EventAdapter() { return *events_; }
  CoordButtonImage& Picture() const { return picture_; }
  ui::STabCtrl* TabStrip() const { return tab_; }
  ui::SListView* GroupList() const { return group_list_; }
  ui::SMCListView* EventList() const { return event_list_; }
  ui::SWindow* RecordToggle() const { return record_; }
  ui::SWindow* KeysText() const { return keys_text_; }
  ui::SWindow* SingleKeyText() const { return single_key_; }
  ui::SEdit* DelayEdit() const { return delay_edit_; }
  ui::SEdit* RepeatEdit() const { return repeat_edit_; }
  ui::SComboBox* MediaCombo() const { return media_; }
  ui::SComboBox* FunctionCombo() const { return function_; }
  ui::SComboBox* PlayCombo() const { return play_; }
  ui::SWindow* ComboRecordToggle() const { return combo_record_; }
  ui::SWindow* ComboText() const { return combo_text_; }
  // True while a combination of the user's own is being pressed.
  bool RecordingCombination() const { return combo_record_ && combo_record_->IsChecked(); }
  // The delay-mode controls, index = DelayMode value.
  const std::vector<ui::SWindow*>& DelayModeControls() const { return mode_controls_; }

 private:
  void FindControls();
  void Subscribe();
  void Save();
  std::int64_t NowMs() const;
  // The delay the previous event gets when the next one is recorded; none
  // leaves it as it is.
  std::optional<std::uint32_t> DelayValue(std::int64_t now) const;
  void Record(KeyCode code, std::string_view name, bool pressed);
  void StoreGroupSelection();

  void OnTabChanged(int tab);
  void OnRecordClicked();
  void SetDelayMode(int mode);
  bool OnCommand(const QString& name);
  void AddGroup();
  void DeleteGroup();
  void MoveEvent(bool up);
  void DeleteEvent();
  void ClearEvents();
  void ImportGroups();
  void ExportGroup();
  void StartCapture();
  void StopCapture();
  void ListenWithoutCapture();
  void ShowPlayChoice();
  void OnComboRecordClicked();
  void OnComboKey(KeyCode code, bool pressed);
  void EndComboRecording();
  void ShowOwnCombination();

  CoordButtonImage& picture_;
  const KeysBeingAssigned& keys_;
  MacroLibrary& library_;
  KeyEventMonitor& monitor_;
  const AppConfig& config_;
  os::Clock& clock_;
  std::shared_ptr<MacroGroupAdapter> groups_;
  std::shared_ptr<KeyAndDelayAdapter> events_;
  MacroDialogPrompts prompts_ = DefaultMacroDialogPrompts();

  ui::STabCtrl* tab_ = nullptr;
  ui::SWindow* keys_text_ = nullptr;
  ui::SListView* group_list_ = nullptr;
  ui::SMCListView* event_list_ = nullptr;
  ui::SWindow* record_ = nullptr;
  std::vector<ui::SWindow*> mode_controls_;
  ui::SEdit* delay_edit_ = nullptr;
  ui::SEdit* repeat_edit_ = nullptr;
  ui::SWindow* single_record_ = nullptr;
  ui::SWindow* single_key_ = nullptr;
  ui::SComboBox* media_ = nullptr;
  ui::SComboBox* function_ = nullptr;
  ui::SComboBox* play_ = nullptr;
  ui::SWindow* combo_record_ = nullptr;
  ui::SWindow* combo_text_ = nullptr;
  ComboRecorder combo_recorder_;

  void NextCaptureEpoch();

  std::optional<std::int64_t> last_event_ms_;
  std::atomic<std::uint32_t> capture_epoch_{0};
  bool capture_running_ = false;
  // Last member: the registration ends before anything it could reach goes.
  MonitorRegistration registration_;
};

}  // namespace kb::macros
