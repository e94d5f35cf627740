/*
 * Chooses the set of key assignments for the window in front, with a settle delay: OnFocus and
 * SetSets arm due_, and Poll, once now reaches due_, clears it and names the first set with a
 * matching entry.
 */
#include "keys/set_switcher.h"

namespace kb {

std::string SetSwitcher::Wanted() const {
  for (const AppSet& set : sets_) {
    for (const AppMatch& match : set.matches) {
      if (Matches(match, focused_)) return set.name;
    }
  }
  return {};
}

std::optional<SetSwitcher::TimePoint> SetSwitcher::SetSets(std::vector<AppSet> sets, TimePoint now) {
  sets_ = std::move(sets);
  // A decision still settling keeps its time; otherwise the change counts
  // now.
  if (!due_) due_ = now;
  return due_;
}

std::optional<SetSwitcher::TimePoint> SetSwitcher::OnFocus(const os::FocusedWindow& window, TimePoint now) {
  focused_ = window;
  due_ = now + settle_;
  return due_;
}

std::optional<std::string> SetSwitcher::Poll(TimePoint now) {
  if (!due_ || now < *due_) return std::nullopt;
  due_.reset();
  std::string wanted = Wanted();
  // A settled choice equal to the set already in effect reports nothing.
  if (wanted == in_effect_) return std::nullopt;
  in_effect_ = wanted;
  return wanted;
}

std::optional<SetSwitcher::TimePoint> SetSwitcher::Deadline() const { return due_; }

}  // namespace kb
