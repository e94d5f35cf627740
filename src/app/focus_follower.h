#pragma once
// Makes the set of key assignments follow the window in front: focus
// changes from a FocusSource are moved to the owner's thread, settled by a
// SetSwitcher and put into effect by an ActiveSet.
//
//   FocusFollower follower(active, clock, post, schedule);
//   follower.SetSets(list.Sets());
//   follower.Start(source);  // null source: stays on the default set
//
// `post` runs a function on the owner's thread (the window's event queue);
// `schedule` (re)arms one timer that calls OnTimer on that thread after at
// least the given time; the latest call wins.
// Every other call comes from the owner's thread too. Whatever was posted
// or scheduled does nothing once the follower is gone.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/active_set.h"
#include "keys/set_switcher.h"
#include "platform/os/clock.h"
#include "platform/os/focus.h"

namespace kb::app {

class FocusFollower {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Schedule = std::function<void(os::Clock::Duration)>;
  // Told after every switch, with what became of it.
  using Switched = std::function<void(const SetSwitchOutcome&)>;

  // Applications remembered for "Add application", most recent first.
  static constexpr std::size_t kSeenLimit = 24;

  FocusFollower(ActiveSet& active, os::Clock& clock, Post post, Schedule schedule);
  ~FocusFollower();
  FocusFollower(const FocusFollower&) = delete;
  FocusFollower& operator=(const FocusFollower&) = delete;

  // Subscribes to `source`; false (and the default set stays) when it is
  // null or cannot work in this session.
  bool Start(os::FocusSource* source);
  void SetSwitched(Switched switched) { switched_ = std::move(switched); }
  // The list changed (a set added, renamed, removed, a match added).
  void SetSets(std::vector<AppSet> sets);

  // Owner's thread: a focus change, and the scheduled decision.
  void OnFocus(const os::FocusedWindow& window);
  void OnTimer();

  bool Following() const { return subscription_ != nullptr; }
  std::string SourceName() const { return source_name_; }
  const os::FocusedWindow& Focused() const { return switcher_.Focused(); }
  const std::string& InEffect() const { return active_.Name(); }
  const std::vector<os::FocusedWindow>& Seen() const { return seen_; }

 private:
  void Arm(std::optional<os::Clock::TimePoint> due);
  void Remember(const os::FocusedWindow& window);

  ActiveSet& active_;
  os::Clock& clock_;
  Post post_;
  Schedule schedule_;
  Switched switched_;
  SetSwitcher switcher_;
  std::vector<os::FocusedWindow> seen_;
  std::string source_name_;
  // Posted work holds it weakly: it runs only while the follower lives.
  std::shared_ptr<FocusFollower*> self_;
  std::unique_ptr<os::FocusSubscription> subscription_;  // last: ends first
};

}  // namespace kb::app
