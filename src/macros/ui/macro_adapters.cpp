/*
 * Binds the macro library to two list views: one row per group with an editable name, and one row
 * per event of the group the dialog has bound. Rows are recycled, so each getView fills a panel
 * built once from the template and stores the row's position in user data, which the event
 * handlers read back to find their group or event. Renames go through the library and save; event
 * edits change the library's group in place and are written by the library's next save. Each event
 * change calls Refresh so the view rereads the count and rows.
 */
#include "macros/ui/macro_adapters.h"

#include <QLineEdit>

#include <pugixml.hpp>

#include "datafiles/number_text.h"
#include "macros/ui/field_limits.h"
#include "platform/ui/edit.h"
#include "platform/ui/listview.h"

namespace kb::macros {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void BuildRow(ui::SItemPanel* row, const pugi::xml_node& xmlTemplate) {
  if (row->GetChildrenCount() == 0) row->InitFromTemplate(xmlTemplate);
}

}  // namespace

// Tells whether a number starts the text after blanks and one sign; only then is value set,
// converted from the whole text.
bool ReadLeadingNumber(std::string_view text, std::uint32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  value = TextToUInt32(text, 10);
  return true;
}

// --- MacroGroupAdapter ---

void MacroGroupAdapter::getView(int position, ui::SItemPanel* row, const pugi::xml_node& xmlTemplate) {
  BuildRow(row, xmlTemplate);
  // The position, stored as user data here and on the edit, is how OnRename and OnClick find the
  // row's group.
  row->SetUserData(static_cast<std::uintptr_t>(position));
  if (auto* edit = row->FindChildByName<ui::SEdit>(QStringLiteral("group_name"))) {
    edit->SubscribeEvent(ui::kEvtRENotify, [this](ui::EventArgs& e) { return OnRename(e); }, this);
    edit->SetUserData(static_cast<std::uintptr_t>(position));
    // Enter ends the rename: the box closes (rows are rebound often, so the
    // connection is made once per field).
    if (QLineEdit* line = edit->LineEdit(); line && !line->property("kb_enter_ends").toBool()) {
      line->setProperty("kb_enter_ends", true);
      QObject::connect(line, &QLineEdit::returnPressed, line, [line] { line->clearFocus(); });
    }
    // Setting the name raises a text change too; the rename it leads to
    // finds the name unchanged and writes nothing.
    if (const MacroGroup* group = position >= 0 ? library_.GetGroup(position) : nullptr)
      edit->SetWindowText(FromUtf8(group->name));
  }
  row->SubscribeEvent(ui::kEvtCmd, [this](ui::EventArgs& e) { return OnClick(e); }, this);
}

bool MacroGroupAdapter::OnRename(ui::EventArgs& e) {
  auto& notify = static_cast<ui::EventRENotify&>(e);
  if (notify.iNotify != ui::kEnChange || !e.sender || !e.sender->IsClass(QStringLiteral("edit")))
    return true;
  // RenameGroup refuses an out-of-range index and an unchanged name, so a stale row or a repeated
  // notification writes nothing.
  const int index = static_cast<int>(e.sender->GetUserData());
  library_.RenameGroup(index, Utf8(e.sender->GetWindowText()));
  return true;
}

bool MacroGroupAdapter::OnClick(ui::EventArgs& e) {
  if (!e.sender) return true;
  const int index = static_cast<int>(e.sender->GetUserData());
  clicked_ = index;
  // A negative index is kept from GetGroup, which would take it as the current group; clicked_ is
  // set even when no group is found, and the listener hears only of existing ones.
  const MacroGroup* group = index >= 0 ? library_.GetGroup(index) : nullptr;
  if (group && listener_) listener_->OnMacroGroupClicked(index, group->name);
  return true;
}

// --- KeyAndDelayAdapter ---

MacroGroup* KeyAndDelayAdapter::Group() const { return bound_ >= 0 ? library_.GetGroup(bound_) : nullptr; }

int KeyAndDelayAdapter::getCount() {
  const MacroGroup* group = Group();
  return group ? group->EventCount() : 0;
}

void KeyAndDelayAdapter::getView(int position, ui::SItemPanel* row, const pugi::xml_node& xmlTemplate) {
  BuildRow(row, xmlTemplate);
  const MacroGroup* group = Group();
  const MacroEvent* event = group ? group->GetEvent(position) : nullptr;
  if (!event) return;
  // Codes are shown in hexadecimal, delays as signed 32-bit numbers, the same form OnDelayChanged
  // compares the cell text with.
  if (auto* code = row->FindChildByName(QStringLiteral("key_code")))
    code->SetWindowText(QString::number(event->code, 16), false);
  if (auto* name = row->FindChildByName(QStringLiteral("key_name")))
    name->SetWindowText(FromUtf8(event->name), false);
  // Only a state of exactly 1 reads as a press here; any other value is shown as key up.
  if (auto* state = row->FindChildByName(QStringLiteral("key_state")))
    state->SetWindowText(event->state == 1 ? QStringLiteral("key down") : QStringLiteral("key up"));
  if (auto* delay = row->FindChildByName(QStringLiteral("key_delay"), QStringLiteral("editex"))) {
    delay->SetUserData(static_cast<std::uintptr_t>(position));
    delay->SetWindowText(QString::number(static_cast<qint32>(event->delay)), false);
    delay->SubscribeEvent(ui::kEvtRENotify, [this](ui::EventArgs& e) { return OnDelayChanged(e); }, this);
  }
}

bool KeyAndDelayAdapter::OnDelayChanged(ui::EventArgs& e) {
  auto& notify = static_cast<ui::EventRENotify&>(e);
  if (notify.iNotify != ui::kEnChange || !e.sender || !e.sender->IsClass(QStringLiteral("editex")))
    return true;
  MacroGroup* group = Group();
  MacroEvent* event = group ? group->GetEvent(static_cast<int>(e.sender->GetUserData())) : nullptr;
  if (!event) return true;
  // The cell showing the stored delay (a file's -1 included) changes nothing.
  const QString text = e.sender->GetWindowText();
  if (text == QString::number(static_cast<qint32>(event->delay))) return true;
  const FieldNumber number = ReadFieldNumber(text, kMaxDelayMs);
  // Text with no digits, such as "abc", puts the stored delay back into the cell.
  if (!number.read) {
    e.sender->SetWindowText(QString::number(static_cast<qint32>(event->delay)), false);
    return true;
  }
  if (number.value != event->delay) event->delay = number.value;
  // Example: typing 5000000 stores 3600000, rewrites the cell to it and shows the limit notice.
  if (number.clamped) {
    e.sender->SetWindowText(QString::number(number.value), false);
    TellLimit(e.sender, kDelayLimitText);
  }
  return true;
}

QString KeyAndDelayAdapter::GetColumnName(int col) const { return QStringLiteral("col%1").arg(col + 1); }

bool KeyAndDelayAdapter::OnSort(int col, ui::SortFlag* marks, int count) {
  if (!marks || col < 0 || col >= count) return false;
  // Sorting only turns the marks: marks None, Up, None with col 1 become None, Down, None, and the
  // events keep their order.
  const ui::SortFlag next = marks[col] == ui::kSortUp ? ui::kSortDown : ui::kSortUp;
  for (int i = 0; i < count; ++i) marks[i] = ui::kSortNone;
  marks[col] = next;
  return true;
}

int KeyAndDelayAdapter::BindGroup(int index) {
  const int previous = bound_;
  // Every negative index becomes -1, which Group() reads as no group rather than the current one;
  // the previous binding is returned.
  bound_ = index < 0 ? -1 : index;
  Refresh();
  return previous;
}

const MacroEvent* KeyAndDelayAdapter::GetEvent(int index) const {
  const MacroGroup* group = Group();
  return group ? group->GetEvent(index) : nullptr;
}

void KeyAndDelayAdapter::AppendEvent(KeyCode code, std::string_view name, std::uint32_t state,
                                     std::uint32_t delay) {
  MacroGroup* group = Group();
  if (!group || code == 0) return;
  group->AppendEvent(MacroEvent{code, state, delay, std::string(name)});
  Refresh();
}

void KeyAndDelayAdapter::DeleteEvent(int index) {
  MacroGroup* group = Group();
  if (!group) return;
  group->DeleteEvent(index);
  Refresh();
}

bool KeyAndDelayAdapter::MoveUp(int index) {
  MacroGroup* group = Group();
  if (!group || !group->MoveEventUp(index)) return false;
  Refresh();
  return true;
}

bool KeyAndDelayAdapter::MoveDown(int index) {
  MacroGroup* group = Group();
  if (!group || !group->MoveEventDown(index)) return false;
  Refresh();
  return true;
}

void KeyAndDelayAdapter::Clear() {
  MacroGroup* group = Group();
  if (!group) return;
  group->ClearEvents();
  Refresh();
}

}  // namespace kb::macros
