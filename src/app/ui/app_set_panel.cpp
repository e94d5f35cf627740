/*
 * This panel chooses, edits and switches the sets of key assignments kept per application. A
 * FocusFollower, fed through Qt queued calls and a single-shot timer, puts the set for the window
 * in front into effect through the active set. The combobox picks the set being edited, which is
 * loaded into the edited store. The list of sets lives in a file in the data folder. That file is
 * watched and re-read only when its bytes differ from the last ones read or saved. Every change is
 * made on a copy of the list and becomes current only after it saves.
 */
#include "app/ui/app_set_panel.h"

#include <QDir>
#include <QInputDialog>
#include <QMenu>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/ui/main_dlg.h"
#include "app/ui/program.h"
#include "app/unreadable_copy.h"
#include "platform/ui/app.h"
#include "platform/ui/combobox.h"
#include "platform/ui/msgbox.h"

namespace kb::app {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// What the user knows the application by: its executable, else its class.
std::string ApplicationName(const os::FocusedWindow& window) {
  std::string name = !window.executable.empty() ? window.executable : window.window_class;
  // A trailing ".exe" is stripped only from a longer name, so "notepad.exe" gives "notepad" and
  // ".exe" alone stays.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

// The file's bytes; nothing when it cannot be opened (absent).
std::optional<std::string> FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QString MenuText(const os::FocusedWindow& window) {
  QString text = FromUtf8(window.executable.empty() ? window.window_class : window.executable);
  if (!window.title.empty()) {
    const QString title = FromUtf8(window.title);
    // A title over 48 characters is cut to 47 characters plus an ellipsis.
    text += QStringLiteral("  \u2014  ") + (title.size() > 48 ? title.left(47) + QChar(0x2026) : title);
  }
  return text;
}

}  // namespace

AppSetPanel::AppSetPanel(CMainDlg& window, KeyRecordStore& edited, KeyRecordStore& active, PlaybackEngine& engine,
                         KeyEventMonitor& monitor, os::Clock& clock, std::filesystem::path data_folder)
    : window_(window),
      edited_(edited),
      data_folder_(std::move(data_folder)),
      active_set_(active, engine, monitor, data_folder_ / "record.xml", data_folder_) {
  timer_.setSingleShot(true);
  // The follower is created just below, and the timer cannot fire before the follower first
  // schedules it.
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { follower_->OnTimer(); });
  follower_ = std::make_unique<FocusFollower>(
      active_set_, clock,
      [this](std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); },
      [this](os::Clock::Duration wait) {
        // The wait is rounded up so the timer never fires before the deadline, and capped at one
        // minute to fit an int. An early fire only re-arms, because OnTimer schedules again for a
        // deadline still ahead.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        timer_.start(static_cast<int>(std::min<decltype(ms)>(ms, 60'000)));
      });
  follower_->SetSwitched([this](const SetSwitchOutcome& outcome) { OnSwitched(outcome); });
  InstallDefaultPrompts();
}

AppSetPanel::~AppSetPanel() {
  // The follower's end waits for a running focus callback; queued work
  // dies with this object.
  follower_.reset();
}

QString AppSetPanel::Tr(const char* text) const { return window_.Tr(QString::fromUtf8(text)); }

QString AppSetPanel::Folder() const { return QDir::toNativeSeparators(QtPath(data_folder_)); }

void AppSetPanel::Tell(const QString& text) { window_.ShowNotice(text, 0); }

void AppSetPanel::Refuse(const QString& text) { window_.ShowNotice(text); }

void AppSetPanel::SetPrompts(AppSetPrompts prompts) {
  // Only the prompts given replace the current ones; an empty function keeps what was there.
  if (prompts.choose_application) prompts_.choose_application = std::move(prompts.choose_application);
  if (prompts.ask_name) prompts_.ask_name = std::move(prompts.ask_name);
  if (prompts.confirm) prompts_.confirm = std::move(prompts.confirm);
}

void AppSetPanel::InstallDefaultPrompts() {
  {
    prompts_.choose_application = [this](const std::vector<os::FocusedWindow>& seen, bool following, QPoint at) {
      QMenu menu(&window_);
      for (std::size_t i = 0; i < seen.size(); ++i) menu.addAction(MenuText(seen[i]))->setData(static_cast<int>(i));
      if (seen.empty()) menu.addAction(Tr(following ? kNoApplicationSeenText : kNoFocusSourceText))->setEnabled(false);
      menu.addSeparator();
      menu.addAction(Tr(kTypeExecutableText))->setData(-1);
      QAction* chosen = menu.exec(at);
      std::optional<os::FocusedWindow> window;
      if (!chosen) return window;
      const int index = chosen->data().toInt();
      // Menu data holds the index into seen, and -1 marks the typed entry. The disabled
      // placeholder has no data and cannot be chosen.
      if (index >= 0) return std::optional(seen[static_cast<std::size_t>(index)]);
      const std::optional<QString> exe = prompts_.ask_name(Tr(kExecutableQuestion), QString());
      // A typed name becomes a window with only an executable; blank input chooses nothing.
      if (exe && !exe->trimmed().isEmpty()) window = os::FocusedWindow{exe->trimmed().toStdString(), {}, {}};
      return window;
    };
  }
  {
    prompts_.ask_name = [this](const QString& question, const QString& suggestion) {
      bool ok = false;
      const QString text =
          QInputDialog::getText(&window_, Tr(kAddApplicationTitle), question, QLineEdit::Normal, suggestion, &ok);
      return ok ? std::optional(text) : std::nullopt;
    };
  }
  {
    prompts_.confirm = [this](const QString& question) {
      // With OK and Cancel, the second button (Cancel) is the default, so pressing Enter alone
      // does not confirm.
      return ui::SMessageBox(&window_, question, window_.Tr(QStringLiteral("Warning")),
                             ui::kMbOkCancel | ui::kMbIconWarning | ui::kMbDefButton2) == ui::kIdOk;
    };
  }
}

void AppSetPanel::Init(os::FocusSource* source) {
  selector_ = window_.FindChildByName<ui::SComboBox>(QStringLiteral("cmb_app_set"));
  status_ = window_.FindChildByName(QStringLiteral("txt_app_set"));
  const std::filesystem::path list_file = data_folder_ / kAppSetsFileName;
  // The bytes are taken here, so the first watcher check in WatchList finds them unchanged and
  // does not load the list again.
  list_bytes_ = FileBytes(list_file);
  if (!list_.Load(list_file)) {
    // Kept before the first change saves a new list over it.
    if (const auto kept = KeepUnreadableCopy(list_file))
      Tell(Tr(kListUnreadableText).arg(QDir::toNativeSeparators(QtPath(*kept))));
  }
  FillSelector();
  if (selector_) {
    selector_->SubscribeEvent(ui::kEvtCBSelChange, [this](ui::EventArgs& e) {
      const int index = static_cast<ui::EventCBSelChange&>(e).nCurSel;
      const auto& sets = list_.Sets();
      // Entry 0 is the set for all applications, and entry i names the list's set i-1. An
      // out-of-range index falls back to entry 0.
      ChooseSet(index <= 0 || index > static_cast<int>(sets.size()) ? std::string()
                                                                    : sets[static_cast<std::size_t>(index - 1)].name);
      return true;
    });
  }
  // The sets are given before Start, so the first focus change is judged against the loaded list.
  follower_->SetSets(list_.Sets());
  follower_->Start(source);
  ShowInEffect();
  WatchList();
}

void AppSetPanel::WatchList() {
  QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &AppSetPanel::OnListFileEvent);
  QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &AppSetPanel::OnListFileEvent);
  watcher_.addPath(QtPath(data_folder_));
  // This first call adds the list file itself to the watch when the file already exists.
  OnListFileEvent();
}

void AppSetPanel::OnListFileEvent() {
  const std::filesystem::path file = data_folder_ / kAppSetsFileName;
  const QString watched = QtPath(file);
  std::error_code ec;
  // Edited in place, the folder may not change: the file is watched too.
  if (std::filesystem::exists(file, ec) && !watcher_.files().contains(watched)) watcher_.addPath(watched);
  // The folder changes with every save of a data file, this window's own
  // saves of the list included: only new bytes are read.
  std::optional<std::string> bytes = FileBytes(file);
  if (bytes == list_bytes_) return;
  list_bytes_ = std::move(bytes);
  AppSetList fresh;
  if (!fresh.Load(file)) {
    // kbctl saves whole files: this is a hand edit gone wrong. Its bytes
    // are kept before a change made here saves over them.
    const auto kept = KeepUnreadableCopy(file);
    if (kept) Tell(Tr(kChangedListUnreadableText).arg(QDir::toNativeSeparators(QtPath(*kept))));
    else Tell(Tr(kChangedListUnreadableUncopiedText).arg(QDir::toNativeSeparators(QtPath(file))));
    return;
  }
  list_ = std::move(fresh);
  // When the set being edited has left the list, editing returns to the default set. Otherwise
  // only the selector is refilled, since names may have changed.
  if (!chosen_.empty() && !list_.Find(chosen_)) {
    ChooseSet({});
  } else {
    FillSelector();
  }
  follower_->SetSets(list_.Sets());
}

void AppSetPanel::FillSelector() {
  if (!selector_) return;
  selector_->ResetContent();
  selector_->InsertItem(-1, Tr(kAllApplicationsText));
  // The default entry is kept when the chosen name no longer appears in the list.
  int chosen = 0;
  for (const AppSet& set : list_.Sets()) {
    const int index = selector_->InsertItem(-1, FromUtf8(set.name));
    if (set.name == chosen_) chosen = index;
  }
  selector_->SetCurSel(chosen, false);
}

QString AppSetPanel::StatusText() const {
  const std::string& name = InEffect();
  return Tr(kSetInEffectText).arg(name.empty() ? Tr(kAllApplicationsText) : FromUtf8(name));
}

void AppSetPanel::ShowInEffect() {
  if (status_) status_->SetWindowText(StatusText(), false);
}

void AppSetPanel::OnSwitched(const SetSwitchOutcome& outcome) {
  ShowInEffect();
  // A set that was read normally needs no notice.
  if (outcome.read) return;
  // Said once per set: the focus may come back to it many times.
  if (std::find(told_unreadable_.begin(), told_unreadable_.end(), outcome.name) != told_unreadable_.end()) return;
  told_unreadable_.push_back(outcome.name);
  TellUnreadable(outcome.name, active_set_.FileOf(outcome.name), outcome.kept);
}

void AppSetPanel::TellUnreadable(const std::string& name, const std::filesystem::path& file,
                                 const std::optional<std::filesystem::path>& kept) {
  const QString shown = name.empty() ? Tr(kAllApplicationsText) : FromUtf8(name);
  if (kept) Tell(Tr(kSetUnreadableText).arg(shown, QDir::toNativeSeparators(QtPath(*kept))));
  else Tell(Tr(kSetUnreadableUncopiedText).arg(shown, QDir::toNativeSeparators(QtPath(file))));
}

void AppSetPanel::ChooseSet(const std::string& name) {
  // A name the list does not find selects the default set, whose name is empty.
  chosen_ = list_.Find(name) ? name : std::string();
  LoadChosen();
  FillSelector();
}

void AppSetPanel::LoadChosen() {
  const std::filesystem::path file = active_set_.FileOf(chosen_);
  // The set's first save needs its folder.
  std::error_code ec;
  if (!chosen_.empty()) std::filesystem::create_directories(file.parent_path(), ec);
  std::optional<std::vector<KeyRecord>> records = ReadSetFile(file);
  if (!records) {
    // An unreadable file is copied aside first, and editing starts from no assignments.
    TellUnreadable(chosen_, file, KeepUnreadableCopy(file));
    records.emplace();
  }
  edited_.Replace(file, std::move(*records));
  window_.RemarkKeys();
}

void AppSetPanel::OnAssignmentsChanged() {
  // The set in effect is refreshed only when it is the one being edited. Edits to another set take
  // effect when the focus switches to it.
  if (chosen_ == InEffect()) active_set_.Refresh(edited_.Snapshot());
}

void AppSetPanel::OnLanguageChanged() {
  FillSelector();
  ShowInEffect();
}

bool AppSetPanel::SaveList(const AppSetList& changed) {
  if (!changed.Save()) {
    Tell(Tr(kListUnsavedText).arg(Folder()));
    return false;
  }
  list_ = changed;
  // These bytes are recorded as the list's own, so the watcher event from this save is not taken
  // for an outside change.
  list_bytes_ = list_.ToText();
  follower_->SetSets(list_.Sets());
  return true;
}

bool AppSetPanel::Refused(SetNameProblem problem) {
  if (problem == SetNameProblem::kNone) return false;
  Refuse(Tr(std::string(SetNameProblemText(problem)).c_str()));
  return true;
}

void AppSetPanel::AddApplication() {
  ui::SWindow* button = window_.FindChildByName(QStringLiteral("btn_set_add"));
  // The menu opens just under the button, or at the cursor when the button is not found.
  const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
  if (const auto window = prompts_.choose_application(follower_->Seen(), follower_->Following(), at))
    AddApplication(*window);
}

bool AppSetPanel::AddApplication(const os::FocusedWindow& window) {
  AppMatch match;
  // The executable is preferred; the window class is used only for a window without one.
  if (!window.executable.empty()) match.executable = window.executable;
  else match.window_class = window.window_class;
  // A match with a problem is refused without a message.
  if (!MatchProblem(match).empty()) return false;
  AppSetList changed = list_;
  if (!chosen_.empty()) {
    const AppSet* set = changed.Find(chosen_);
    // A match already in the chosen set needs no save and counts as success.
    if (set && std::find(set->matches.begin(), set->matches.end(), match) != set->matches.end()) return true;
    changed.AddMatch(chosen_, match);
    return SaveList(changed);
  }
  // With the default set chosen, a new set is made for the application and named after it. Each
  // refused name is told and asked again until one is accepted or the prompt is cancelled.
  std::string name = ApplicationName(window);
  SetNameProblem problem = changed.Add({name, {match}});
  while (problem != SetNameProblem::kNone) {
    Refused(problem);
    const std::optional<QString> typed = prompts_.ask_name(Tr(kNewSetQuestion), FromUtf8(name));
    if (!typed) return false;
    name = typed->toStdString();
    problem = changed.Add({name, {match}});
  }
  if (!SaveList(changed)) return false;
  ChooseSet(name);
  return true;
}

void AppSetPanel::RenameSet() {
  if (chosen_.empty()) {
    Refuse(Tr(kDefaultSetFixedText));
    return;
  }
  if (const auto to = prompts_.ask_name(Tr(kRenameQuestion), FromUtf8(chosen_))) RenameSet(to->toStdString());
}

bool AppSetPanel::RenameSet(const std::string& to) {
  if (chosen_.empty()) {
    Refuse(Tr(kDefaultSetFixedText));
    return false;
  }
  if (to == chosen_) return true;
  AppSetList changed = list_;
  if (Refused(changed.Rename(chosen_, to))) return false;
  // The set's file moves first. If the list then fails to save, the file is moved back, so the
  // list and the files still agree.
  const std::filesystem::path from_file = AppSetFile(data_folder_, chosen_);
  const std::filesystem::path to_file = AppSetFile(data_folder_, to);
  std::error_code ec;
  // A set never saved has no file, and then only the list changes.
  const bool had_file = std::filesystem::exists(from_file, ec);
  if (had_file) {
    std::filesystem::rename(from_file, to_file, ec);
    if (ec) {
      Tell(Tr(kSetFileFailedText).arg(Folder()));
      return false;
    }
  }
  if (!SaveList(changed)) {
    if (had_file) std::filesystem::rename(to_file, from_file, ec);
    return false;
  }
  chosen_ = to;
  // The edited assignments stay as they are but now save to the renamed file.
  edited_.Replace(to_file, edited_.Snapshot());
  FillSelector();
  return true;
}

void AppSetPanel::CopySet() {
  const QString suggestion = (chosen_.empty() ? Tr(kAllApplicationsText) : FromUtf8(chosen_)) + QStringLiteral(" 2");
  if (const auto name = prompts_.ask_name(Tr(kNewSetQuestion), suggestion)) CopySet(name->toStdString());
}

bool AppSetPanel::CopySet(const std::string& name) {
  AppSetList changed = list_;
  // The copy applies to no application yet: with the same ones it would
  // never be in effect, the first set in the list winning.
  if (Refused(changed.Add({name, {}}))) return false;
  const std::filesystem::path file = AppSetFile(data_folder_, name);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The new file is written from the assignments being edited before the list names it. If the
  // list then fails to save, the file is removed again.
  KeyRecordStore copy;
  copy.Replace(file, edited_.Snapshot());
  if (!copy.Save()) {
    Tell(Tr(kSetFileFailedText).arg(Folder()));
    return false;
  }
  if (!SaveList(changed)) {
    std::filesystem::remove(file, ec);
    return false;
  }
  ChooseSet(name);
  return true;
}

void AppSetPanel::DeleteSet() {
  if (chosen_.empty()) {
    Refuse(Tr(kDefaultSetFixedText));
    return;
  }
  if (prompts_.confirm(Tr(kDeleteQuestion).arg(FromUtf8(chosen_)))) DeleteChosenSet();
}

bool AppSetPanel::DeleteChosenSet() {
  if (chosen_.empty()) return false;
  AppSetList changed = list_;
  changed.Remove(chosen_);
  // The list is saved before the file is removed, so a failed save leaves both as they were.
  if (!SaveList(changed)) return false;
  // The list no longer names the file: a later set of the same name must
  // not find these assignments.
  std::error_code ec;
  std::filesystem::remove(AppSetFile(data_folder_, chosen_), ec);
  // Editing returns to the default set.
  ChooseSet({});
  return true;
}

}  // namespace kb::app
