#pragma once
// The program's set switching from the window in front to the filter
// driver, for end-to-end tests with a real desktop's focus source: the
// real engine, monitor, ActiveSet and FocusFollower over the simulated
// filter driver, with appsets.xml and the sets' files in a data folder.
//
// The test's thread plays the window's thread: work the source's thread
// posts waits in a queue; Settle runs it, and fires the follower's timer
// at once by moving a manual clock, so nothing waits for time to pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "app/focus_follower.h"
#include "drivers/key_event_monitor.h"
#include "keys/app_sets.h"
#include "platform/os/sim/manual_clock.h"
#include "platform/os/sim/sim_filter_driver.h"
#include "playback/key_monitor_start.h"
#include "support/data_files.h"

namespace kb::app::test {

// A record playing `target` when `key` is pressed (keyboard page).
inline KeyRecord Plays(std::uint16_t key, std::uint16_t target) {
  KeyRecord record;
  record.code = MakeKeyCode(0x07, key);
  record.play = static_cast<std::int32_t>(PlayMode::DirectKey);
  record.items = {{MakeKeyCode(0x07, target), 1, 0, ""}};
  return record;
}

// The table the filter driver gets for records of `keys`, in key order.
inline std::vector<KeyCode> TableOf(std::vector<std::uint16_t> keys) {
  std::vector<KeyCode> table;
  for (const std::uint16_t key : keys) table.push_back(MakeKeyCode(0x07, key));
  std::sort(table.begin(), table.end());
  return table;
}

class FollowerRig {
 public:
  // A guard against a broken desktop hanging the run, never a pacing.
  static constexpr std::chrono::seconds kPatience{30};

  FollowerRig() { registration_ = StartKeyMonitor(monitor_, engine_, store_); }
  ~FollowerRig() {
    follower_.reset();
    monitor_.Stop();
    registration_.Reset();
  }
  FollowerRig(const FollowerRig&) = delete;
  FollowerRig& operator=(const FollowerRig&) = delete;

  const std::filesystem::path& Data() const { return dir_.path(); }

  // Writes the records of set `name` ("" for record.xml, all other
  // applications).
  void WriteSet(const std::string& name, const std::vector<KeyRecord>& records) {
    const std::filesystem::path file = active_.FileOf(name);
    std::filesystem::create_directories(file.parent_path());
    KeyRecordStore writer;
    writer.Load(file);
    for (const KeyRecord& r : records) writer.AddOrReplace(r);
    ASSERT_TRUE(writer.Save()) << file;
  }
  // Writes appsets.xml as kbctl or the window would.
  void WriteList(const std::vector<AppSet>& sets) {
    AppSetList list;
    ASSERT_TRUE(list.Load(Data() / kAppSetsFileName));
    for (const AppSet& set : sets) ASSERT_EQ(list.Add(set), SetNameProblem::kNone) << set.name;
    ASSERT_TRUE(list.Save());
  }

  // Reads appsets.xml and follows `source`, starting on the default set.
  bool Start(os::FocusSource& source) {
    AppSetList list;
    if (!list.Load(Data() / kAppSetsFileName)) return false;
    active_.Switch("");
    follower_.emplace(active_, clock_, [this](std::function<void()> fn) { Post(std::move(fn)); },
                      [this](os::Clock::Duration wait) { armed_ = wait; });
    follower_->SetSwitched([this](const SetSwitchOutcome& outcome) { outcomes_.push_back(outcome); });
    follower_->SetSets(list.Sets());
    return follower_->Start(&source);
  }

  // Runs the window thread's work until the window in front satisfies
  // `in_front` and no switch is pending; false when that did not come
  // within the patience.
  bool Settle(const std::function<bool(const os::FocusedWindow&)>& in_front) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::unique_lock lock(mutex_);
    for (;;) {
      std::vector<std::function<void()>> work;
      work.swap(posted_);
      lock.unlock();
      for (auto& fn : work) fn();
      FireTimer();
      lock.lock();
      if (posted_.empty() && !armed_ && in_front(follower_->Focused())) return true;
      if (!arrived_.wait_until(lock, deadline, [this] { return !posted_.empty(); })) return false;
    }
  }
  bool SettleOnClass(const std::string& window_class) {
    return Settle([&](const os::FocusedWindow& w) { return w.window_class == window_class; });
  }

  // The table the filter driver holds now, in key order.
  std::vector<KeyCode> Bound() const {
    std::vector<KeyCode> table = driver_.BoundKeys();
    std::sort(table.begin(), table.end());
    return table;
  }
  const std::string& InEffect() const { return active_.Name(); }
  const os::FocusedWindow& Focused() const { return follower_->Focused(); }
  const std::vector<SetSwitchOutcome>& Outcomes() const { return outcomes_; }
  os::sim::SimFilterDriver& Driver() { return driver_; }

 private:
  void Post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
    arrived_.notify_all();
  }
  // The decision the follower waits for is due now: the settling time is
  // the switcher's own tests' business.
  void FireTimer() {
    for (int round = 0; armed_ && round < 8; ++round) {
      clock_.Advance(*armed_);
      armed_.reset();
      follower_->OnTimer();
    }
  }

  kb::test::TempDir dir_;
  os::sim::SimFilterDriver driver_;
  VHidev keyboard_;
  KeyRecordStore store_;
  os::sim::ManualClock clock_;
  PlaybackEngine engine_{store_, keyboard_};
  KeyEventMonitor monitor_{driver_};
  MonitorRegistration registration_;
  ActiveSet active_{store_, engine_, monitor_, dir_.path() / "record.xml", dir_.path()};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::function<void()>> posted_;
  std::optional<os::Clock::Duration> armed_;  // touched on the test's thread only
  std::vector<SetSwitchOutcome> outcomes_;
  std::optional<FocusFollower> follower_;
};

}  // namespace kb::app::test
