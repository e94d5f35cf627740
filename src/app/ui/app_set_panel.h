#pragma once
// The main window's key assignment sets: the selector beside the profile
// selector ("All applications" and one entry per set), the commands that
// add an application, rename, copy and delete a set, and the status text
// naming the set in effect. The chosen set is what the keyboard picture
// and the assignment editor show and change (the edited store); the set in
// effect follows the window in front and is what plays (the active store).
//
// Window thread only; focus changes are posted to it.

#include <QFileSystemWatcher>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/active_set.h"
#include "app/focus_follower.h"
#include "keys/app_sets.h"
#include "keys/key_record_store.h"
#include "platform/os/clock.h"
#include "platform/os/focus.h"

namespace kb {
class KeyEventMonitor;
class PlaybackEngine;
namespace ui {
class SComboBox;
class SWindow;
}  // namespace ui
}  // namespace kb

namespace kb::app {

class CMainDlg;

// Texts the window shows; English, translated by the resource package.
inline constexpr char kAllApplicationsText[] = "All applications";
inline constexpr char kSetInEffectText[] = "Keys for: %1";
inline constexpr char kAddApplicationTitle[] = "Add application";
inline constexpr char kNoApplicationSeenText[] =
    "No application seen yet: bring it to the front once, then come back.";
inline constexpr char kNoFocusSourceText[] =
    "This desktop does not tell which window is in front: the assignments for all applications play everywhere.";
inline constexpr char kTypeExecutableText[] = "Enter its executable name...";
inline constexpr char kExecutableQuestion[] = "The application's executable file name (as \"firefox\" or \"game.exe\"):";
inline constexpr char kNewSetQuestion[] = "Name of the new set:";
inline constexpr char kRenameQuestion[] = "New name of the set:";
inline constexpr char kDeleteQuestion[] =
    "Delete the set %1 and its key assignments? Its applications then use the assignments for all applications.";
inline constexpr char kDefaultSetFixedText[] =
    "The assignments for all applications cannot be renamed or deleted; choose a set of your own first.";
inline constexpr char kListUnsavedText[] =
    "The list of sets could not be saved in %1, so nothing was changed. Make the folder writable (or free some "
    "space) and try again.";
inline constexpr char kSetFileFailedText[] =
    "The key assignments of the set could not be written in %1, so nothing was changed. Make the folder "
    "writable (or free some space) and try again.";
inline constexpr char kSetUnreadableText[] =
    "The key assignments of %1 could not be read; the file is kept as %2. Until it is mended the assignments "
    "for all applications play there, and your next change in this set replaces the file.";
inline constexpr char kSetUnreadableUncopiedText[] =
    "The key assignments of %1 could not be read from %2. Until it is mended the assignments for all "
    "applications play there; mend or remove it before changing anything in this set.";
inline constexpr char kListUnreadableText[] =
    "The list of application sets could not be read; it is kept as %1. Every application uses the assignments "
    "for all applications until you add a set, which starts a new list.";
inline constexpr char kChangedListUnreadableText[] =
    "The list of application sets was changed outside the window and could not be read; it is kept as %1. The "
    "sets listed before stay in use until the list is mended.";
inline constexpr char kChangedListUnreadableUncopiedText[] =
    "The list of application sets in %1 was changed outside the window and could not be read. The sets listed "
    "before stay in use until the list is mended.";

// How the panel asks the user; tests answer instead.
struct AppSetPrompts {
  // A choice among the applications seen (or typing one); nothing when
  // none was chosen.
  std::function<std::optional<os::FocusedWindow>(const std::vector<os::FocusedWindow>& seen, bool following,
                                                 QPoint at)>
      choose_application;
  std::function<std::optional<QString>(const QString& question, const QString& suggestion)> ask_name;
  std::function<bool(const QString& question)> confirm;
};

class AppSetPanel : public QObject {
 public:
  AppSetPanel(CMainDlg& window, KeyRecordStore& edited, KeyRecordStore& active, PlaybackEngine& engine,
              KeyEventMonitor& monitor, os::Clock& clock, std::filesystem::path data_folder);
  ~AppSetPanel() override;

  // Finds the controls, reads appsets.xml and follows `source` (null: the
  // default set stays). appsets.xml is read again whenever another program
  // (kbctl) changes it.
  void Init(os::FocusSource* source);
  // Replaces the prompts `prompts` gives.
  void SetPrompts(AppSetPrompts prompts);

  // Commands, as the controls run them.
  void ChooseSet(const std::string& name);  // "" : all applications
  void AddApplication();
  // Adds `window`'s application to the chosen set; with all applications
  // chosen, makes a set for it (named after it) and chooses that.
  bool AddApplication(const os::FocusedWindow& window);
  void RenameSet();
  void CopySet();
  void DeleteSet();
  bool RenameSet(const std::string& to);
  bool CopySet(const std::string& name);
  bool DeleteChosenSet();

  // The edited store changed and was saved (assignment editor, restore).
  void OnAssignmentsChanged();
  void OnLanguageChanged();

  const std::string& Chosen() const { return chosen_; }
  const std::string& InEffect() const { return active_set_.Name(); }
  const AppSetList& List() const { return list_; }
  FocusFollower& Follower() { return *follower_; }
  QString StatusText() const;

 private:
  void InstallDefaultPrompts();
  void FillSelector();
  void ShowInEffect();
  void OnSwitched(const SetSwitchOutcome& outcome);
  void LoadChosen();
  void TellUnreadable(const std::string& name, const std::filesystem::path& file,
                      const std::optional<std::filesystem::path>& kept);
  bool SaveList(const AppSetList& changed);
  void WatchList();
  void OnListFileEvent();
  bool Refused(SetNameProblem problem);
  // Said until clicked away (lost or kept data), or for a moment (a
  // refused command).
  void Tell(const QString& text);
  void Refuse(const QString& text);
  QString Tr(const char* text) const;
  QString Folder() const;

  CMainDlg& window_;
  KeyRecordStore& edited_;
  std::filesystem::path data_folder_;
  AppSetList list_;
  std::string chosen_;
  ActiveSet active_set_;
  std::unique_ptr<FocusFollower> follower_;
  QTimer timer_;
  AppSetPrompts prompts_;
  ui::SComboBox* selector_ = nullptr;
  ui::SWindow* status_ = nullptr;
  // Atomic saves replace the file, which ends a watch on it: the folder is
  // watched too, and a new file is watched again.
  QFileSystemWatcher watcher_;
  std::optional<std::string> list_bytes_;  // appsets.xml as last read or written here; nothing: absent
  std::vector<std::string> told_unreadable_;  // sets whose unreadable file was said
};

}  // namespace kb::app
