/*
 * Edits a group's event list by index; each method checks the index first and answers an
 * out-of-range one with nullptr, false or no change.
 */
#include <utility>

#include "macros/macro_library.h"

namespace kb {

const MacroEvent* MacroGroup::GetEvent(int index) const {
  if (index < 0 || index >= EventCount()) return nullptr;
  return &events_[static_cast<std::size_t>(index)];
}

MacroEvent* MacroGroup::GetEvent(int index) {
  // Shares the const overload's bounds check; the object itself is non-const here.
  return const_cast<MacroEvent*>(std::as_const(*this).GetEvent(index));
}

void MacroGroup::DeleteEvent(int index) {
  if (index < 0 || index >= EventCount()) return;
  events_.erase(events_.begin() + index);
}

bool MacroGroup::ClearEvents() {
  if (events_.empty()) return false;
  events_.clear();
  return true;
}

bool MacroGroup::MoveEventUp(int index) {
  if (index <= 0 || index >= EventCount()) return false;
  std::swap(events_[static_cast<std::size_t>(index)], events_[static_cast<std::size_t>(index - 1)]);
  return true;
}

bool MacroGroup::MoveEventDown(int index) {
  // With three events, index 2 has no successor and is refused.
  if (index < 0 || index + 1 >= EventCount()) return false;
  std::swap(events_[static_cast<std::size_t>(index)], events_[static_cast<std::size_t>(index + 1)]);
  return true;
}

}  // namespace kb
