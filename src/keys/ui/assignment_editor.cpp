/*
 * Turns a click on a key of the keyboard picture into an assignment. OnKeyClick runs the macro
 * dialog with a one-entry keys_ table, then either Assign builds the key's record from the
 * library's choice, labels and marks the key and saves the records, or Unassign removes the
 * record, label and mark. Both save through SaveOrTell and end in Changed, which runs the changed
 * hook or else sends the records' bound keys to the monitor.
 */
#include "keys/ui/assignment_editor.h"

#include <memory>

#include "datafiles/app_config.h"
#include "drivers/key_event_monitor.h"
#include "keys/assignment_record.h"
#include "keys/ui/coord_button_image.h"
#include "macros/macro_library.h"
#include "macros/ui/save_notice.h"
#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"

namespace kb::keys {

namespace {
// Falls back to the untranslated text when no application exists.
QString Tr(const char* text) {
  const QString source = QString::fromUtf8(text);
  const ui::SApplication* app = ui::SApplication::Get();
  return app ? app->Translate(QString(), source) : source;
}
}  // namespace

QString AssignmentLabel(const KeyRecord& record) {
  QString label = QString::fromStdString(record.name);
  if (!record.group.empty()) {
    const QString group = QString::fromStdString(record.group);
    const ui::SApplication* app = ui::SApplication::Get();
    label += QStringLiteral(" : ") + (app ? app->Translate(QString(), group) : group);
  }
  return label;
}

AssignmentEditor::AssignmentEditor(CoordButtonImage& picture, MacroLibrary& library, KeyRecordStore& records,
                                   const AppConfig& config, KeyEventMonitor& monitor, QWidget* parent,
                                   MacroDialogRunner runner, os::Clock& clock)
    : picture_(picture),
      library_(library),
      records_(records),
      config_(config),
      monitor_(monitor),
      parent_(parent),
      runner_(runner ? std::move(runner)
                     : MacroDialogRunner([](macros::MacroRecordDlg& dialog, QWidget* owner) {
                         // With no runner given, the dialog runs modally over the owner it is
                         // handed.
                         return dialog.DoModal(owner);
                       })),
      clock_(clock) {}

int AssignmentEditor::OnKeyClick(std::int32_t key_id, std::string_view name, int phase) {
  if (phase != 1) return 0;
  // The code takes the low 16 bits of the id as a keyboard-page usage, while keys_ is indexed by
  // the low 8 bits; for id 0x04 both are 4.
  const KeyCode code = MakeKeyCode(kPageKeyboard, static_cast<std::uint16_t>(key_id & 0xFFFF));
  keys_[static_cast<std::uint8_t>(key_id & 0xFF)] = std::string(name);
  // The dialog opens on what the key does now.
  if (const auto current = records_.Find(code)) ChoiceFromRecord(*current, config_, library_);
  {
    macros::MacroRecordDlg dialog(picture_, keys_, library_, monitor_, config_, clock_);
    if (setup_) setup_(dialog);
    monitor_.SendCaptureRequest();
    const int result = runner_(dialog, parent_);
    if (result == ui::kIdOk) Assign(key_id, code, name);
    else if (result == macros::kResultDelete) Unassign(key_id, code);
  }
  // keys_ is emptied after each dialog, so no click leaves an entry behind.
  keys_.clear();
  return 0;
}

ui::SWindow* AssignmentEditor::Window() const { return dynamic_cast<ui::SWindow*>(parent_); }

void AssignmentEditor::Assign(std::int32_t key_id, KeyCode code, std::string_view name) {
  // A key id of 0 builds no record, yet the library is still saved below.
  if (key_id != 0) {
    // The key is marked only when it has a record: a choice that gives
    // none (an empty list of config.xml) assigns nothing, and says why.
    if (const auto record = BuildAssignmentRecord(library_, config_, code, name)) {
      picture_.SetKeyMark(key_id, true);
      picture_.SetKeyText(key_id, AssignmentLabel(*record).toStdString());
      records_.AddOrReplace(*record);
      macros::SaveOrTell(records_, Window());
    } else if (ui::SHostWnd* host = Window() ? Window()->GetHostWnd() : nullptr) {
      // Settings type 0 picks the no-group text; any other type picks the missing-entry text.
      host->ShowNotice(Tr(library_.settings().type == 0 ? kNoGroupAssignedText : kNothingAssignedText), 0);
    }
  }
  macros::SaveOrTell(library_, Window());
  Changed();
}

void AssignmentEditor::Unassign(std::int32_t key_id, KeyCode code) {
  records_.Remove(code);
  picture_.SetKeyText(key_id, {});
  picture_.SetKeyMark(key_id, false);
  macros::SaveOrTell(records_, Window());
  Changed();
}

void AssignmentEditor::Changed() {
  if (changed_) changed_();
  else monitor_.SendBoundKeys(records_);
}

}  // namespace kb::keys
