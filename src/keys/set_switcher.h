#pragma once
// Which set of key assignments should be in effect, from the window in
// front and the time: pure, fed by whoever receives the focus changes.
//
//   SetSwitcher switcher;
//   switcher.SetSets(list.Sets(), clock.Now());
//   if (auto due = switcher.OnFocus(window, clock.Now())) schedule(*due);
//   ...at or after *due:
//   if (auto set = switcher.Poll(clock.Now())) apply(*set);  // "" : all other applications
//
// A window must stay in front for the settle time before its set takes
// effect: a window shown for a moment (a notification, alt-tab passing
// over it) switches nothing, and quick alternation ends on the set of the
// window that stays.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "keys/app_sets.h"
#include "platform/os/clock.h"
#include "platform/os/focus.h"

namespace kb {

class SetSwitcher {
 public:
  using TimePoint = os::Clock::TimePoint;
  using Duration = os::Clock::Duration;
  static constexpr Duration kSettle = std::chrono::milliseconds(150);

  explicit SetSwitcher(Duration settle = kSettle) : settle_(settle) {}

  // The sets and their matches, in the order they are tried. The window in
  // front is matched again at once: it has been there already.
  std::optional<TimePoint> SetSets(std::vector<AppSet> sets, TimePoint now);
  // The window in front changed at `now`; returns when to Poll.
  std::optional<TimePoint> OnFocus(const os::FocusedWindow& window, TimePoint now);
  // The set to put into effect now, when it differs from the one in effect
  // and its window has settled; it counts as in effect from here on. The
  // empty name stands for all other applications.
  std::optional<std::string> Poll(TimePoint now);
  // Tells that `name` is in effect whatever the focus says (a set renamed
  // or removed under it); the next decision starts from there.
  void SetInEffect(std::string name) { in_effect_ = std::move(name); }

  // When the pending decision is due; nothing when none is pending.
  std::optional<TimePoint> Deadline() const;
  const std::string& InEffect() const { return in_effect_; }
  const os::FocusedWindow& Focused() const { return focused_; }
  // The set the window in front asks for, settled or not.
  std::string Wanted() const;

 private:
  Duration settle_;
  std::vector<AppSet> sets_;
  os::FocusedWindow focused_;
  std::string in_effect_;
  std::optional<TimePoint> due_;
};

}  // namespace kb
