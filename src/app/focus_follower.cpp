#include "app/focus_follower.h"

#include <algorithm>

namespace kb::app {

FocusFollower::FocusFollower(ActiveSet& active, os::Clock& clock, Post post, Schedule schedule)
    : active_(active),
      clock_(clock),
      post_(std::move(post)),
      schedule_(std::move(schedule)),
      self_(std::make_shared<FocusFollower*>(this)) {
  switcher_.SetInEffect(active_.Name());
}

FocusFollower::~FocusFollower() {
  // The subscription's end waits for a running callback; after it nothing
  // new is posted, and what was posted finds the follower gone.
  subscription_.reset();
  self_.reset();
}

bool FocusFollower::Start(os::FocusSource* source) {
  subscription_.reset();
  source_name_.clear();
  if (!source) return false;
  std::weak_ptr<FocusFollower*> weak = self_;
  Post post = post_;
  subscription_ = source->Subscribe([weak, post](const os::FocusedWindow& window) {
    post([weak, window] {
      if (auto self = weak.lock()) (*self)->OnFocus(window);
    });
  });
  if (subscription_) source_name_ = std::string(source->Name());
  return subscription_ != nullptr;
}

void FocusFollower::SetSets(std::vector<AppSet> sets) { Arm(switcher_.SetSets(std::move(sets), clock_.Now())); }

void FocusFollower::OnFocus(const os::FocusedWindow& window) {
  Remember(window);
  Arm(switcher_.OnFocus(window, clock_.Now()));
}

void FocusFollower::OnTimer() {
  const std::optional<std::string> name = switcher_.Poll(clock_.Now());
  if (name) {
    const SetSwitchOutcome outcome = active_.Switch(*name);
    if (switched_) switched_(outcome);
  }
  // A later change may have moved the deadline while this timer ran.
  if (const auto due = switcher_.Deadline()) Arm(due);
}

void FocusFollower::Arm(std::optional<os::Clock::TimePoint> due) {
  if (!due) return;
  const os::Clock::Duration wait = std::max(os::Clock::Duration::zero(), *due - clock_.Now());
  if (wait == os::Clock::Duration::zero()) {
    OnTimer();
    return;
  }
  schedule_(wait);
}

void FocusFollower::Remember(const os::FocusedWindow& window) {
  if (window.executable.empty() && window.window_class.empty()) return;
  // One entry per application: the same program with another title is the
  // same choice.
  std::erase_if(seen_, [&](const os::FocusedWindow& w) {
    return w.executable == window.executable && w.window_class == window.window_class;
  });
  seen_.insert(seen_.begin(), window);
  if (seen_.size() > kSeenLimit) seen_.resize(kSeenLimit);
}

}  // namespace kb::app
