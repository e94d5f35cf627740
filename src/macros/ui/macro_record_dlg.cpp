#include "macros/ui/macro_record_dlg.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <string>

#include "datafiles/app_config.h"
#include "datafiles/number_text.h"
#include "contracts/filter_protocol.h"
#include "keys/assignment_record.h"
#include "keys/key_usage.h"
#include "macros/macro_file.h"
#include "macros/ui/field_limits.h"
#include "macros/ui/save_notice.h"
#include "platform/ui/app.h"
#include "platform/ui/combobox.h"
#include "platform/ui/edit.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/listview.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/tabctrl.h"

namespace kb::macros {

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::filesystem::path PathOf(const QString& file) {
#ifdef _WIN32
  return std::filesystem::path(file.toStdWString());
#else
  return std::filesystem::path(file.toStdString());
#endif
}

QString TranslateUi(const QString& text) {
  const ui::SApplication* app = ui::SApplication::Get();
  return app ? app->Translate(QString(), text) : text;
}

// `name`, or "name (2)", "name (3)", ... when a group has it already.
std::string UniqueGroupName(const std::vector<MacroGroup>& groups, const std::string& name) {
  auto taken = [&](const std::string& candidate) {
    return std::any_of(groups.begin(), groups.end(), [&](const MacroGroup& g) { return g.name == candidate; });
  };
  std::string candidate = name;
  for (int n = 2; taken(candidate); ++n) candidate = name + " (" + std::to_string(n) + ")";
  return candidate;
}

// The field's number, at most `max`: a larger one is shown as the limit,
// and the window says why.
std::uint32_t ReadLimited(ui::SEdit* field, std::uint32_t max, const char* limit_text) {
  const FieldNumber number = ReadFieldNumber(field->GetWindowText(), max);
  if (number.clamped) {
    field->SetWindowText(QString::number(number.value));
    TellLimit(field, limit_text);
  }
  return number.value;
}

// The tabs in the strip's order; the media tab (2) needs no handling of its own.
constexpr int kTabMacro = 0;
constexpr int kTabSingleKey = 1;
constexpr int kTabCombination = 3;

}  // namespace

QString MacroFileFilterDescription() { return TranslateUi(QStringLiteral("Macro files")); }

MacroDialogPrompts DefaultMacroDialogPrompts() {
  MacroDialogPrompts prompts;
  prompts.choose_file = [](QWidget* owner, bool save) {
    ui::FileDialogOptions options;
    options.filterDesc = MacroFileFilterDescription();
    options.pattern = QStringLiteral("*.mcr;");
    if (save) {
      options.defaultSuffix = QStringLiteral("mcr");
      return ui::GetSaveFileName(owner, options);
    }
    return ui::GetOpenFileName(owner, options);
  };
  prompts.show_message = [](QWidget* owner, const QString& caption, const QString& text) {
    ui::SMessageBox(owner, text, caption, ui::kMbOk | ui::kMbIconWarning);
  };
  return prompts;
}

MacroRecordDlg::MacroRecordDlg(CoordButtonImage& picture, const KeysBeingAssigned& keys,
                               MacroLibrary& library, KeyEventMonitor& monitor, const AppConfig& config,
                               os::Clock& clock)
    : ui::SHostDialog(QStringLiteral("LAYOUT:macro")),
      picture_(picture),
      keys_(keys),
      library_(library),
      monitor_(monitor),
      config_(config),
      clock_(clock),
      groups_(std::make_shared<MacroGroupAdapter>(library)),
      events_(std::make_shared<KeyAndDelayAdapter>(library)),
      registration_(monitor.Register(this, &MacroRecordDlg::OnMonitorKeyEvent)) {
  Create();
}

MacroRecordDlg::~MacroRecordDlg() {
  // The monitor thread must be done with this dialog before the main
  // window's client gets the events again.
  registration_.Reset();
  monitor_.Restart();
}

int MacroRecordDlg::OnMonitorKeyEvent(std::uint16_t page, std::uint16_t usage, bool pressed) {
  PostMessage(kWmKeyEvent, (ui::MsgParam{page} << 16) | usage, KeyEventLParam(pressed));
  return 1;
}

ui::MsgLParam MacroRecordDlg::KeyEventLParam(bool pressed) const {
  return static_cast<ui::MsgLParam>((static_cast<std::uint64_t>(capture_epoch_.load()) << 1) | (pressed ? 1 : 0));
}

void MacroRecordDlg::NextCaptureEpoch() { capture_epoch_.fetch_add(1); }

bool MacroRecordDlg::HandleMessage(std::uint32_t msg, ui::MsgParam wp, ui::MsgLParam lp, std::intptr_t& result) {
  if (msg == kWmKeyEvent) {
    // Posted before the capture last changed (keys typed into a field just
    // before recording started): not for this recording.
    if (static_cast<std::uint32_t>(static_cast<std::uint64_t>(lp) >> 1) == capture_epoch_.load())
      OnKeyEvent(static_cast<KeyCode>(wp), (lp & 1) != 0);
    result = 0;
    return true;
  }
  return ui::SHostDialog::HandleMessage(msg, wp, lp, result);
}

void MacroRecordDlg::Save() { SaveOrTell(library_, this); }

std::int64_t MacroRecordDlg::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now().time_since_epoch()).count();
}

void MacroRecordDlg::FindControls() {
  event_list_ = FindChildByName<ui::SMCListView>(QStringLiteral("key_info"));
  group_list_ = FindChildByName<ui::SListView>(QStringLiteral("macro_group"));
  keys_text_ = FindChildByName(QStringLiteral("text_recording_keys"), QStringLiteral("text"));
  tab_ = dynamic_cast<ui::STabCtrl*>(FindChildByID(kIdTabMode, QStringLiteral("tabctrl2")));
  record_ = FindChildByID(kIdRecord, QStringLiteral("checkex"));
  delay_edit_ = FindChildByID<ui::SEdit>(kIdDelayTime);
  repeat_edit_ = FindChildByID<ui::SEdit>(kIdRepeatTimes);
  single_record_ = FindChildByID(kIdSingleRecord, QStringLiteral("checkex"));
  single_key_ = FindChildByID(kIdSingleKey, QStringLiteral("text"));
  media_ = FindChildByID<ui::SComboBox>(kIdMediaKeys);
  function_ = FindChildByID<ui::SComboBox>(kIdFunctionKeys);
  play_ = FindChildByName<ui::SComboBox>(QStringLiteral("cmb_play_mode"));
  combo_record_ = FindChildByName(QStringLiteral("chk_combo_record"), QStringLiteral("checkex"));
  combo_text_ = FindChildByName(QStringLiteral("text_combo_keys"), QStringLiteral("text"));
}

int MacroRecordDlg::OnInitDialog() {
  MacroSettings& s = library_.settings();
  // 1. The lists and their adapters.
  FindControls();
  if (event_list_) event_list_->SetAdapter(events_);
  groups_->SetListener(this);
  if (group_list_) group_list_->SetAdapter(groups_);

  // Out of sight, a modal dialog would still block the whole program: it
  // has no minimise of its own.
  if (SWindow* minimise = FindChildByName(QStringLiteral("btnMin"))) minimise->SetVisible(false);

  // 2. A stored group out of range falls back to the first.
  if (s.group < 0 || s.group >= library_.GroupCount()) s.group = 0;
  if (group_list_) group_list_->SetSel(s.group);
  events_->BindGroup(s.group < library_.GroupCount() ? s.group : -1);

  // 3.
  last_event_ms_.reset();

  // 4. The keys being assigned, in key order.
  QString names;
  for (const auto& [key, name] : keys_) {
    if (!names.isEmpty()) names += QLatin1Char(',');
    names += FromUtf8(name);
  }
  if (keys_text_) keys_text_->SetWindowText(names, false);

  // 5.
  if (s.mode > 2) {
    s.mode = 0;
    Save();
  }

  // 6. The delay modes act as one radio group, index = mode.
  mode_controls_.clear();
  for (int id : {kIdRealDelay, kIdFixedDelay, kIdNoDelay})
    mode_controls_.push_back(FindChildByID(id, QStringLiteral("checkex")));
  for (ui::SWindow* c : mode_controls_)
    if (c) c->SetCheck(false);
  if (s.mode >= 0 && s.mode < static_cast<int>(mode_controls_.size()) && mode_controls_[static_cast<std::size_t>(s.mode)])
    mode_controls_[static_cast<std::size_t>(s.mode)]->SetCheck(true);

  // 7.
  if (single_key_) single_key_->SetWindowText(FromUtf8(FindKeyUsage(s.skcode).name), false);

  // 8. The settings' lists, in their order, as the interface language says.
  if (media_) {
    media_->ResetContent();
    for (const MediaKeyEntry& entry : config_.media_keys()) media_->InsertItem(-1, TranslateUi(FromUtf8(entry.name)));
  }
  if (function_) {
    function_->ResetContent();
    for (const ComboKeyEntry& entry : config_.combo_keys())
      function_->InsertItem(-1, TranslateUi(FromUtf8(entry.name)));
  }

  if (play_) {
    play_->ResetContent();
    for (const PlayChoice& choice : kPlayChoices) play_->InsertItem(-1, TranslateUi(QString::fromUtf8(choice.text)));
  }

  // 9.
  Subscribe();

  // 10. Another tab than the first goes through the tab change handling.
  if (tab_) tab_->SetCurSel(s.type, true);

  // 11. Shown with the handlers in place: the fields store what they show.
  if (delay_edit_) delay_edit_->SetWindowText(QString::number(s.delay));
  if (repeat_edit_) repeat_edit_->SetWindowText(QString::number(s.repeat));

  // 12.
  if (delay_edit_) {
    if (s.mode == static_cast<int>(DelayMode::None)) {
      delay_edit_->SetWindowText(QStringLiteral("0"));
      delay_edit_->EnableWindow(false);
    } else if (s.mode == static_cast<int>(DelayMode::Real)) {
      delay_edit_->EnableWindow(false);
    } else if (s.mode == static_cast<int>(DelayMode::Fixed)) {
      delay_edit_->EnableWindow(true);
    }
  }

  // 13.
  if (record_) record_->SetCheck(false);
  if (function_) function_->SetCurSel(s.function);
  if (media_) media_->SetCurSel(s.media);
  if (single_record_) single_record_->SetCheck(false);
  if (combo_record_) combo_record_->SetCheck(false);
  ShowOwnCombination();
  ShowPlayChoice();

  // 14. Opening on the single-key tab captures at once. On the macro tab
  // the capture the caller asked for ends until recording starts, so that
  // the dialog's fields can be typed into.
  if (s.type == kTabSingleKey && monitor_.Restart()) monitor_.SendCaptureRequest();
  else if (tab_ && tab_->GetCurSel() == kTabMacro) ListenWithoutCapture();
  return 0;
}

void MacroRecordDlg::Subscribe() {
  if (record_)
    record_->SubscribeEvent(ui::kEvtCmd, [this](ui::EventArgs&) {
      OnRecordClicked();
      return true;
    });
  if (delay_edit_)
    delay_edit_->SubscribeEvent(ui::kEvtRENotify, [this](ui::EventArgs& e) {
      if (static_cast<ui::EventRENotify&>(e).iNotify != ui::kEnChange) return true;
      // Only fixed delay owns the field: the "0" of no delay and the value
      // shown on switching modes never reach the stored delay.
      if (library_.settings().mode == static_cast<int>(DelayMode::Fixed)) {
        library_.settings().delay = static_cast<std::int32_t>(ReadLimited(delay_edit_, kMaxDelayMs, kDelayLimitText));
        Save();
      }
      return true;
    });
  if (repeat_edit_)
    repeat_edit_->SubscribeEvent(ui::kEvtRENotify, [this](ui::EventArgs& e) {
      if (static_cast<ui::EventRENotify&>(e).iNotify != ui::kEnChange) return true;
      library_.settings().repeat =
          static_cast<std::int32_t>(ReadLimited(repeat_edit_, static_cast<std::uint32_t>(kMaxRepeat), kRepeatLimitText));
      Save();
      return true;
    });
  if (tab_)
    tab_->SubscribeEvent(ui::kEvtTabSelChanged, [this](ui::EventArgs& e) {
      OnTabChanged(static_cast<ui::EventTabSelChanged&>(e).uNewSel);
      return true;
    });
  if (media_)
    media_->SubscribeEvent(ui::kEvtCBSelChange, [this](ui::EventArgs& e) {
      library_.settings().media = static_cast<ui::EventCBSelChange&>(e).nCurSel;
      Save();
      return true;
    });
  if (play_)
    play_->SubscribeEvent(ui::kEvtCBSelChange, [this](ui::EventArgs& e) {
      const int sel = static_cast<ui::EventCBSelChange&>(e).nCurSel;
      if (sel < 0 || sel >= static_cast<int>(std::size(kPlayChoices))) return true;
      library_.settings().play = kPlayChoices[static_cast<std::size_t>(sel)].play;
      Save();
      ShowPlayChoice();
      return true;
    });
  if (function_)
    function_->SubscribeEvent(ui::kEvtCBSelChange, [this](ui::EventArgs& e) {
      library_.settings().function = static_cast<ui::EventCBSelChange&>(e).nCurSel;
      Save();
      ShowOwnCombination();
      return true;
    });
  if (combo_record_)
    combo_record_->SubscribeEvent(ui::kEvtCmd, [this](ui::EventArgs&) {
      OnComboRecordClicked();
      return true;
    });
}

bool MacroRecordDlg::OnEvent(ui::EventArgs& e) {
  if (e.id == ui::kEvtCmd) {
    if (e.idFrom == kIdRealDelay || e.idFrom == kIdFixedDelay || e.idFrom == kIdNoDelay) {
      SetDelayMode(e.idFrom - kIdRealDelay);
      return true;
    }
    if (OnCommand(e.nameFrom)) return true;
  }
  return ui::SHostDialog::OnEvent(e);
}

bool MacroRecordDlg::OnCommand(const QString& name) {
  if (name == QLatin1String("btnRestore")) {
    SendMessage(ui::kWmSysCommand, ui::kScRestore);
  } else if (name == QLatin1String("btnMin")) {
    SendMessage(ui::kWmSysCommand, ui::kScMinimize);
  } else if (name == QLatin1String("btnOK")) {
    if (!keys_.empty() && tab_ && tab_->GetCurSel() < kTabCombination && group_list_)
      library_.settings().group = group_list_->GetSel();
    EndDialog(ui::kIdOk);
  } else if (name == QLatin1String("btnDelete")) {
    EndDialog(kResultDelete);
  } else if (name == QLatin1String("btnCancel") || name == QLatin1String("btn_close")) {
    EndDialog(ui::kIdCancel);
  } else if (name == QLatin1String("groupAdd")) {
    AddGroup();
  } else if (name == QLatin1String("groupDel")) {
    DeleteGroup();
  } else if (name == QLatin1String("item_up")) {
    MoveEvent(true);
  } else if (name == QLatin1String("item_down")) {
    MoveEvent(false);
  } else if (name == QLatin1String("item_delete")) {
    DeleteEvent();
  } else if (name == QLatin1String("item_clear")) {
    ClearEvents();
  } else if (name == QLatin1String("groupImport")) {
    ImportGroups();
  } else if (name == QLatin1String("groupExport")) {
    ExportGroup();
  } else {
    return false;
  }
  return true;
}

// The play list shows the stored mode (anything unknown as the repeat
// count); the repeat count matters only for that one.
void MacroRecordDlg::ShowPlayChoice() {
  const std::int32_t play = MacroPlayMode(library_.settings().play);
  int index = 0;
  for (std::size_t i = 0; i < std::size(kPlayChoices); ++i)
    if (kPlayChoices[i].play == play) index = static_cast<int>(i);
  if (play_ && play_->GetCurSel() != index) play_->SetCurSel(index);
  if (repeat_edit_) repeat_edit_->EnableWindow(index == 0);
}

void MacroRecordDlg::StoreGroupSelection() {
  if (group_list_) library_.settings().group = group_list_->GetSel();
}

void MacroRecordDlg::OnMacroGroupClicked(std::int32_t index, std::string_view) {
  events_->BindGroup(index);
  StoreGroupSelection();
}

void MacroRecordDlg::AddGroup() {
  library_.AddGroup();
  groups_->Refresh();
  events_->Refresh();
  MacroSettings& s = library_.settings();
  if (s.group < 0 && library_.GroupCount() > 0) {
    s.group = 0;
    if (group_list_) group_list_->SetSel(0);
  }
  // With no row selected (an empty library when the dialog opened) the new
  // group becomes the current one: recording needs a selected group and
  // would otherwise refuse without a word.
  if (group_list_ && group_list_->GetSel() < 0) {
    const int added = library_.GroupCount() - 1;
    group_list_->SetSel(added);
    events_->BindGroup(added);
    s.group = added;
  }
}

void MacroRecordDlg::DeleteGroup() {
  if (!group_list_) return;
  library_.DeleteGroup(group_list_->GetSel());
  groups_->Refresh();
  StoreGroupSelection();
  // Bound by position: the list now shows the group that moved up into it.
  events_->Refresh();
}

void MacroRecordDlg::MoveEvent(bool up) {
  if (!event_list_) return;
  const int sel = event_list_->GetSel();
  if (up) {
    if (sel <= 0 || !events_->MoveUp(sel)) return;
    event_list_->SetSel(sel - 1);
  } else {
    const MacroGroup* group = events_->Group();
    if (sel < 0 || !group || sel >= group->EventCount() || !events_->MoveDown(sel)) return;
    event_list_->SetSel(sel + 1);
  }
  StoreGroupSelection();
}

void MacroRecordDlg::DeleteEvent() {
  if (!event_list_) return;
  const int sel = event_list_->GetSel();
  if (sel >= 0) events_->DeleteEvent(sel);
  StoreGroupSelection();
}

void MacroRecordDlg::ClearEvents() {
  events_->Clear();
  StoreGroupSelection();
}

void MacroRecordDlg::SetDelayMode(int mode) {
  MacroSettings& s = library_.settings();
  // The mode is stored before the field changes, so the field's text change
  // is judged by the new mode.
  s.mode = mode;
  for (std::size_t i = 0; i < mode_controls_.size(); ++i)
    if (mode_controls_[i]) mode_controls_[i]->SetCheck(static_cast<int>(i) == mode);
  if (delay_edit_) {
    if (mode == static_cast<int>(DelayMode::Real)) {
      delay_edit_->EnableWindow(false);
    } else if (mode == static_cast<int>(DelayMode::Fixed)) {
      delay_edit_->EnableWindow(true);
      delay_edit_->SetWindowText(QString::number(s.delay));
    } else {
      delay_edit_->SetWindowText(QStringLiteral("0"));
      delay_edit_->EnableWindow(false);
    }
  }
  Save();
}

// --- capture ---

void MacroRecordDlg::StartCapture() {
  NextCaptureEpoch();
  capture_running_ = monitor_.Restart();
  if (capture_running_) monitor_.SendCaptureRequest();
}

void MacroRecordDlg::StopCapture() {
  ListenWithoutCapture();
  capture_running_ = false;
}

// Capture keeps every key from the desktop: it runs only while the dialog
// takes keys (recording, the single-key tab). Otherwise the keys reach the
// dialog's fields, and the monitor goes on running so that the dialog
// consumes their events at once: a stopped monitor would leave them queued
// in the driver for the next recording or, after the dialog, for playback.
// The restart's resets end the capture.
void MacroRecordDlg::ListenWithoutCapture() {
  NextCaptureEpoch();
  monitor_.Restart();
}

void MacroRecordDlg::OnTabChanged(int tab) {
  library_.settings().type = tab;
  Save();
  if (RecordingCombination()) {
    combo_record_->SetCheck(false);
    combo_record_->SetWindowText(QStringLiteral("Record combination"));
    ShowOwnCombination();
  }
  if (tab == kTabSingleKey) {
    NextCaptureEpoch();
    monitor_.Restart();
    monitor_.SendCaptureRequest();
    return;
  }
  if (tab == kTabMacro && capture_running_) StartCapture();
  else ListenWithoutCapture();
}

void MacroRecordDlg::OnRecordClicked() {
  if (!record_) return;
  if (!group_list_ || group_list_->GetSel() < 0)
    record_->SetCheck(false);
  else
    record_->SetWindowText(record_->IsChecked() ? QStringLiteral("Stop record") : QStringLiteral("Start record"));
  if (record_->IsChecked()) StartCapture();
  else if (capture_running_) StopCapture();
}

// --- recording ---

std::optional<std::uint32_t> MacroRecordDlg::DelayValue(std::int64_t now) const {
  const MacroSettings& s = library_.settings();
  switch (static_cast<DelayMode>(s.mode)) {
    case DelayMode::Real:
      // Before the first recorded event there is nothing to measure from.
      if (!last_event_ms_) return std::nullopt;
      return static_cast<std::uint32_t>(now - *last_event_ms_);
    case DelayMode::Fixed:
      return static_cast<std::uint32_t>(s.delay);
    case DelayMode::None:
      return 0u;
  }
  return std::nullopt;
}

void MacroRecordDlg::OnKeyEvent(KeyCode code, bool pressed) {
  // A key the filter did not name (typed before the capture took hold) is
  // no key to assign or record.
  if (!tab_ || IsAnonymousKey(code)) return;
  const KeyUsageEntry& entry = FindKeyUsage(code);
  const int tab = tab_->GetCurSel();
  if (tab == kTabSingleKey) {
    if (!pressed) return;
    library_.settings().skcode = code;
    if (single_key_) {
      single_key_->SetWindowText(FromUtf8(entry.name), false);
      single_key_->SetUserData(MakeKeyCode(entry.page, entry.usage));
    }
    return;
  }
  if (tab == kTabCombination) {
    if (RecordingCombination()) OnComboKey(code, pressed);
    return;
  }
  if (tab != kTabMacro || !record_ || !record_->IsChecked()) return;
  Record(code, entry.name, pressed);
}

// --- a combination of one's own ---

// Recording takes the keys from the desktop as macro recording does, so
// Ctrl+Shift+Esc or Alt+Tab are recorded rather than acted on.
void MacroRecordDlg::OnComboRecordClicked() {
  if (!RecordingCombination()) {
    EndComboRecording();
    return;
  }
  combo_recorder_.Reset();
  combo_record_->SetWindowText(QStringLiteral("Stop recording"));
  if (combo_text_) combo_text_->SetWindowText(QStringLiteral("Press the keys together"));
  NextCaptureEpoch();
  if (monitor_.Restart()) monitor_.SendCaptureRequest();
}

void MacroRecordDlg::OnComboKey(KeyCode code, bool pressed) {
  const bool complete = combo_recorder_.OnKey(code, pressed);
  if (combo_recorder_.Steps().empty()) return;
  if (!complete) {
    if (combo_text_) combo_text_->SetWindowText(FromUtf8(ComboName(combo_recorder_.Steps())), false);
    return;
  }
  MacroSettings& s = library_.settings();
  s.combo = ComboCodeText(combo_recorder_.Steps());
  s.function = kOwnCombination;
  if (function_) function_->SetCurSel(-1);
  Save();
  combo_record_->SetCheck(false);
  EndComboRecording();
}

void MacroRecordDlg::EndComboRecording() {
  if (combo_record_) combo_record_->SetWindowText(QStringLiteral("Record combination"));
  ShowOwnCombination();
  ListenWithoutCapture();
}

// The recorded combination shows while it is the choice; picking a
// ready-made one empties the box (the recording is kept for later).
void MacroRecordDlg::ShowOwnCombination() {
  if (!combo_text_) return;
  const MacroSettings& s = library_.settings();
  const std::string name = s.function == kOwnCombination ? ComboName(ParseComboCode(s.combo)) : std::string();
  combo_text_->SetWindowText(FromUtf8(name), false);
}

void MacroRecordDlg::Record(KeyCode code, std::string_view name, bool pressed) {
  MacroGroup* group = events_->Group();
  const int count = group ? group->EventCount() : 0;
  if (!pressed && count == 0) return;  // a release with nothing pressed before it
  const std::int64_t now = NowMs();
  // Every event carries the delay that follows it, known only now.
  if (count > 0)
    if (const auto delay = DelayValue(now)) group->GetEvent(count - 1)->delay = *delay;
  events_->AppendEvent(code, name, pressed ? 1 : 0, 0);
  if (!pressed) {
    if (event_list_) event_list_->SetScrollPos(kScrollToEnd);
    events_->Refresh();
  }
  last_event_ms_ = now;
}

// --- macro files ---

void MacroRecordDlg::ExportGroup() {
  const QString caption = QStringLiteral("Export macros");
  const int sel = group_list_ ? group_list_->GetSel() : -1;
  const MacroGroup* group = sel >= 0 ? library_.GetGroup(sel) : nullptr;
  if (!group) {
    prompts_.show_message(this, caption, QStringLiteral("No macro group is selected. Select the group to export first."));
    return;
  }
  const std::optional<QString> chosen = prompts_.choose_file(QApplication::activeWindow(), true);
  if (!chosen) return;
  if (!WriteMacroFile(WithMacroFileExtension(PathOf(*chosen)), *group))
    prompts_.show_message(this, caption, FromUtf8(kMacroFileWriteFailed));
}

void MacroRecordDlg::ImportGroups() {
  const std::optional<QString> chosen = prompts_.choose_file(QApplication::activeWindow(), false);
  if (!chosen) return;
  MacroFileContent content = ReadMacroFile(PathOf(*chosen));
  if (content.error != MacroFileError::kNone) {
    prompts_.show_message(this, QStringLiteral("Import macros"), FromUtf8(MacroFileErrorText(content.error)));
    return;
  }
  // Assignments name their group: an imported group never takes the name
  // of one already there.
  auto& groups = library_.mutable_groups();
  for (MacroGroup& group : content.groups) {
    group.name = UniqueGroupName(groups, group.name);
    groups.push_back(std::move(group));
  }
  Save();
  groups_->Refresh();
  events_->Refresh();
}

}  // namespace kb::macros
