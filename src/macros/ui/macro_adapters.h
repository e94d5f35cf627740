#pragma once
// The macro dialog's two lists: the groups of the macro library
// (macro_group) and the events of one group (key_info). The adapters fill
// the rows from the library and turn edits made in the rows (a group's
// name, an event's delay) into changes of the library.

#include <cstdint>
#include <string_view>

#include "macros/macro_library.h"
#include "platform/ui/adapter.h"

namespace kb::ui {
struct EventArgs;
class SItemPanel;
}  // namespace kb::ui

namespace kb::macros {

// Told when a group row is clicked.
class IOnMacroGroupClickedListener {
 public:
  virtual ~IOnMacroGroupClickedListener() = default;
  virtual void OnMacroGroupClicked(std::int32_t index, std::string_view name) = 0;
};

// One row per group of the library: the row's "group_name" edit shows the
// name, and every change of its text renames the group (the library saves
// only when the name differs). A click anywhere in a row is reported to
// the listener.
class MacroGroupAdapter : public ui::SAdapterBase {
 public:
  explicit MacroGroupAdapter(MacroLibrary& library) : library_(library) {}

  int getCount() override { return library_.GroupCount(); }
  void getView(int position, ui::SItemPanel* row, const pugi::xml_node& xmlTemplate) override;

  void SetListener(IOnMacroGroupClickedListener* listener) { listener_ = listener; }
  IOnMacroGroupClickedListener* Listener() const { return listener_; }
  // Row of the last click, -1 before any.
  int ClickedIndex() const { return clicked_; }
  void Refresh() { notifyDataSetChanged(); }

 private:
  bool OnRename(ui::EventArgs& e);
  bool OnClick(ui::EventArgs& e);

  MacroLibrary& library_;
  int clicked_ = -1;
  IOnMacroGroupClickedListener* listener_ = nullptr;
};

// One row per event of the bound group: code (hexadecimal), key name,
// "key down" or "key up", and the delay in an edit. A delay typed into a
// row changes the event in memory; the library's next save writes it.
//
// The group is bound by its position in the library, so adding or deleting
// groups never leaves the adapter holding a group that moved: it always
// shows whatever group stands at that position now.
class KeyAndDelayAdapter : public ui::SMcAdapterBase {
 public:
  explicit KeyAndDelayAdapter(MacroLibrary& library) : library_(library) {}

  int getCount() override;
  void getView(int position, ui::SItemPanel* row, const pugi::xml_node& xmlTemplate) override;
  QString GetColumnName(int col) const override;
  // Marks the clicked column ascending, or descending when it was
  // ascending, and clears the others; the rows keep their order.
  bool OnSort(int col, ui::SortFlag* marks, int count) override;

  // Binds the group at `index` (-1: none) and refreshes; returns the
  // previously bound index.
  int BindGroup(int index);
  int BoundIndex() const { return bound_; }
  // The bound group, nullptr when none is bound or its position is past the
  // last group.
  MacroGroup* Group() const;

  const MacroEvent* GetEvent(int index) const;
  // Ignored without a group or for code 0.
  void AppendEvent(KeyCode code, std::string_view name, std::uint32_t state, std::uint32_t delay);
  void DeleteEvent(int index);
  bool MoveUp(int index);
  bool MoveDown(int index);
  void Clear();
  void Refresh() { notifyDataSetChanged(); }

 private:
  bool OnDelayChanged(ui::EventArgs& e);

  MacroLibrary& library_;
  int bound_ = -1;
};

// Reads a decimal number from the start of `text` as the delay cells do:
// leading blanks skipped, an optional sign, then digits; whatever follows
// is ignored. False when no digit follows.
bool ReadLeadingNumber(std::string_view text, std::uint32_t& value);

}  // namespace kb::macros
