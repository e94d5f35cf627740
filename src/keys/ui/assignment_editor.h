#pragma once
// The key assignment editor: what a click on a key of the keyboard picture
// does. It runs the macro dialog for the key and turns the choice left in
// the macro library into the key's record (or removes the record), saves
// record.xml and macro.xml, updates the key's label and mark on the picture
// and sends the filter driver the new table of bound keys. Assignments are
// software only: nothing is sent to the keyboard.
//
//   kb::keys::AssignmentEditor editor(*window.Picture(), macros, records,
//                                     config, window.Monitor(), &window);
//   window.SetKeyClickHook([&editor](auto&, int id, std::string_view name,
//                                    int phase, unsigned, int, int) {
//     return editor.OnKeyClick(id, name, phase);
//   });
//
// UI thread only. Keeps no state between clicks.

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

#include "keys/key_record_store.h"
#include "macros/ui/macro_record_dlg.h"
#include "platform/os/clock.h"

class QWidget;

namespace kb {
class AppConfig;
class CoordButtonImage;
class KeyEventMonitor;
class MacroLibrary;
}  // namespace kb

namespace kb::ui {
class SWindow;
}

namespace kb::keys {

// Runs the dialog modally over `parent` and returns its result. The default
// is dialog.DoModal(parent); tests drive the dialog instead.
using MacroDialogRunner = std::function<int(macros::MacroRecordDlg& dialog, QWidget* parent)>;

// The key's label for its record: the key name, then " : " and the
// assigned thing's name as the interface language renders it, when there
// is one.
QString AssignmentLabel(const KeyRecord& record);

// Said in the window when the dialog's choice gives no record: no macro
// group chosen, or an entry missing from the lists of config.xml.
inline constexpr char kNoGroupAssignedText[] =
    "Nothing was assigned: no macro group was chosen. Add a group in the macro tab, choose it and press OK.";
inline constexpr char kNothingAssignedText[] =
    "Nothing was assigned: the chosen entry does not exist. The lists of media keys and key "
    "combinations come from config.xml; check that it can be read, then restart the program.";

class AssignmentEditor {
 public:
  AssignmentEditor(CoordButtonImage& picture, MacroLibrary& library, KeyRecordStore& records,
                   const AppConfig& config, KeyEventMonitor& monitor, QWidget* parent,
                   MacroDialogRunner runner = {}, os::Clock& clock = os::SystemClock());

  // The picture's click: acts on phase 1 (released over the key it went
  // down on) only. Always 0, so a press is never taken from the picture.
  int OnKeyClick(std::int32_t key_id, std::string_view name, int phase);

  // Called after each change was saved, instead of sending the records'
  // table of bound keys (the window decides which set's table plays).
  void SetChangedHook(std::function<void()> changed) { changed_ = std::move(changed); }

  // Called with each dialog right after it is constructed (tests use it to
  // replace the dialog's file prompts).
  void SetDialogSetup(std::function<void(macros::MacroRecordDlg&)> setup) { setup_ = std::move(setup); }

 private:
  void Assign(std::int32_t key_id, KeyCode code, std::string_view name);
  void Unassign(std::int32_t key_id, KeyCode code);
  void Changed();
  ui::SWindow* Window() const;  // the parent, where notices go

  CoordButtonImage& picture_;
  MacroLibrary& library_;
  KeyRecordStore& records_;
  const AppConfig& config_;
  KeyEventMonitor& monitor_;
  QWidget* parent_;
  MacroDialogRunner runner_;
  os::Clock& clock_;
  std::function<void(macros::MacroRecordDlg&)> setup_;
  std::function<void()> changed_;
  macros::KeysBeingAssigned keys_;  // one entry while a dialog runs
};

}  // namespace kb::keys
