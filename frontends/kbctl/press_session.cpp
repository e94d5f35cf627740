#include "press_session.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "cli.h"
#include "device/diagnostics.h"
#include "device/hid_device.h"
#include "drivers/drivers_platform.h"
#include "drivers/key_event_monitor.h"
#include "platform/os/platform_drivers.h"
#include "platform/os/virtual_output.h"
#include "platform/os/sim/sim_filter_driver.h"
#include "platform/os/sim/sim_virtual_keyboard.h"
#include "playback/key_monitor_start.h"
#include "playback/playback_engine.h"

namespace kbctl {

namespace {

using kb::os::sim::VirtualEvent;

// A leading + or - marks a key code; any other token must be a pause. The bits above 16 are the
// page, so a code of 0x70004 (page 7) passes while 0x1000004 (page 0x100) does not. front() relies
// on ParseSequence never passing an empty token.
std::optional<PressStep> ParseStep(std::string_view token) {
  PressStep step;
  if (token.front() == '+' || token.front() == '-') {
    step.kind = token.front() == '+' ? PressStep::Kind::kPress : PressStep::Kind::kRelease;
    const auto code = ParseUnsigned(token.substr(1));
    // The filter driver reports the page in 8 bits.
    if (!code || (*code >> 16) > 0xFF) return std::nullopt;
    step.code = static_cast<kb::KeyCode>(*code);
    return step;
  }
  const auto pause = ParseUnsigned(token);
  // Pauses above 60000 ms are refused; 0 is accepted as a step that waits for nothing.
  if (!pause || *pause > 60000) return std::nullopt;
  step.pause_ms = static_cast<std::uint32_t>(*pause);
  return step;
}

kb::KeyCode CodeOf(const VirtualEvent& e) {
  switch (e.kind) {
    case VirtualEvent::Kind::kKey: return kb::MakeKeyCode(kb::kPageKeyboard, e.usage);
    case VirtualEvent::Kind::kConsumer: return kb::MakeKeyCode(kb::kPageConsumer, e.usage);
    case VirtualEvent::Kind::kSystem: return kb::MakeKeyCode(kb::kPageGenericDesktop, e.usage);
    case VirtualEvent::Kind::kMouseButton: break;
  }
  // Only mouse buttons get here, so a button event with usage 2 becomes id 3 on page 0x09.
  return kb::MakeKeyCode(0x09, static_cast<std::uint16_t>(e.usage + 1));  // button page counts from 1
}

// Counts the events the monitor hands out. Registered before the engine,
// it hears each event after the engine has acted on it.
class EventCounter {
 public:
  int OnKeyEvent(std::uint16_t, std::uint16_t, bool) {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    // The notify comes after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
    return 0;
  }
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate also covers events counted before the wait began. False means the timeout
    // passed first.
    return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

// Plays the steps against the clock: pauses wait, key steps go to `type`
// and are kept with their time.
template <typename Type>
std::vector<std::pair<kb::os::Clock::TimePoint, PressStep>> TypeSteps(const std::vector<PressStep>& steps,
                                                                      kb::os::Clock& clock, Type type) {
  std::vector<std::pair<kb::os::Clock::TimePoint, PressStep>> injected;
  for (const PressStep& step : steps) {
    if (step.kind == PressStep::Kind::kPause) {
      clock.Sleep(std::chrono::milliseconds(step.pause_ms));
      continue;
    }
    // Each key is stamped just before it is handed over, so pauses show as gaps between entries
    // and leave no entry of their own.
    injected.emplace_back(clock.Now(), step);
    type(step);
  }
  return injected;
}

// Whether the engine stopped playing within `settle`.
bool Settles(kb::PlaybackEngine& engine, kb::os::Clock& clock, std::chrono::milliseconds settle) {
  // Polls once per millisecond. It is true at once when nothing plays, and false when the engine
  // still plays after settle.
  const auto until = clock.Now() + settle;
  while (engine.Playing() && clock.Now() < until) clock.Sleep(std::chrono::milliseconds(1));
  return !engine.Playing();
}

// What the virtual keyboard typed, decoded from the reports it took.
class TypedLog {
 public:
  explicit TypedLog(kb::os::Clock& clock) : clock_(clock) {}
  void Take(std::span<const std::uint8_t> report) {
    std::vector<kb::os::VirtualChange> changes;
    std::lock_guard lock(mutex_);
    // The lock covers decoder and log together, so each report's changes enter as one block in
    // report order. A report the decoder rejects adds nothing.
    if (!decoder_.Apply(report, changes)) return;
    const auto now = clock_.Now();
    for (const auto& c : changes) log_.push_back({now, c.kind, c.usage, c.pressed});
  }
  std::vector<VirtualEvent> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  kb::os::Clock& clock_;
  std::mutex mutex_;
  kb::os::VirtualOutputDecoder decoder_;
  std::vector<VirtualEvent> log_;
};

}  // namespace

std::optional<std::vector<PressStep>> ParseSequence(std::string_view text, std::string& error) {
  std::vector<PressStep> steps;
  std::size_t at = 0;
  while (at < text.size()) {
    // Tokens split on spaces only: runs of spaces are skipped and trailing spaces end the loop, so
    // "  +0x70004   " yields one step. Tabs stay part of a token.
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view token = text.substr(start, end - start);
    auto step = ParseStep(token);
    if (!step) {
      // Appended piece by piece: GCC 12 at -O3 sees a false overlap in
      // "'" + std::string(...) and fails the build under -Werror.
      error.assign(1, '\'');
      error.append(token);
      error.append("' is neither +CODE, -CODE (page up to 0xFF) nor a pause of 0..60000 ms");
      return std::nullopt;
    }
    steps.push_back(*step);
    at = end;
  }
  // An empty text, or one of only spaces, fails here.
  if (steps.empty()) error = "the sequence is empty";
  if (steps.empty()) return std::nullopt;
  return steps;
}

PressOutcome RunPressSession(const kb::KeyRecordStore& records, const std::vector<PressStep>& steps,
                             std::chrono::milliseconds settle) {
  kb::os::Clock& clock = kb::os::SystemClock();
  kb::os::sim::SimFilterDriver driver;
  kb::os::sim::SimHidSystem hid;
  auto device = std::make_shared<kb::os::sim::SimVirtualKeyboard>(clock);
  // The virtual keyboard is plugged into the simulated HID system that keyboard opens, so the
  // engine's output lands in device->Log().
  kb::os::sim::SimVirtualKeyboard::PlugInto(hid, device);
  kb::VHidev keyboard;
  keyboard.SetHandle(kb::device::OpenVirtualHidDevice(hid, kb::device::NullDiagnostics()));

  PressOutcome outcome;
  std::vector<std::pair<kb::os::Clock::TimePoint, PressStep>> injected;
  const auto start = clock.Now();
  {
    // Engine, monitor and registration live in this block so they are gone before the driver's and
    // device's records are read.
    kb::PlaybackEngine engine(records, keyboard, clock);
    kb::KeyEventMonitor monitor(driver, clock);
    const kb::MonitorRegistration registration = kb::StartKeyMonitor(monitor, engine, records);
    injected = TypeSteps(steps, clock, [&driver](const PressStep& step) {
      // The page is cast to 8 bits for the driver; ParseStep's page check keeps that cast
      // lossless.
      driver.InjectKey(static_cast<std::uint8_t>(kb::UsagePage(step.code)), kb::UsageId(step.code),
                       step.kind == PressStep::Kind::kPress);
    });
    // Waiting for delivery comes before Settles, so slow delivery does not use up the settle time.
    driver.WaitForDelivered(injected.size(), std::chrono::seconds(10));
    outcome.settled = Settles(engine, clock, settle);
    monitor.Stop();
    engine.Stop();
  }

  auto ms = [&](kb::os::Clock::TimePoint t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
  const auto reached = driver.ReachedSystem();
  std::size_t next_reached = 0;
  for (const auto& [time, step] : injected) {
    const bool pressed = step.kind == PressStep::Kind::kPress;
    const kb::os::sim::SimKeyChange change{static_cast<std::uint8_t>(kb::UsagePage(step.code)),
                                           kb::UsageId(step.code), pressed};
    // Each injected step is compared with the next unmatched change that reached the system, so a
    // kept key leaves the cursor in place. With +A,+B,-B,-A injected and +A,-A reached, +A
    // matches, +B and -B do not, and -A matches the second.
    const bool passed = next_reached < reached.size() && reached[next_reached] == change;
    next_reached += passed ? 1 : 0;
    outcome.timeline.push_back({ms(time), false, step.code, pressed, passed});
  }
  for (const VirtualEvent& e : device->Log()) {
    outcome.timeline.push_back({ms(e.time), true, CodeOf(e), e.pressed, false});
  }
  // A stable sort keeps injected entries before typed ones of equal time, each group in its own
  // order.
  std::stable_sort(outcome.timeline.begin(), outcome.timeline.end(),
                   [](const TimelineEntry& a, const TimelineEntry& b) { return a.ms < b.ms; });
  return outcome;
}

PressOutcome RunMachinePressSession(const kb::KeyRecordStore& records, const std::vector<PressStep>& steps,
                                    std::chrono::milliseconds settle) {
  PressOutcome outcome;
  kb::os::KeyboardStandIn* stand_in = kb::os::PlatformKeyboardStandIn();
  if (stand_in == nullptr) return outcome;
  kb::os::Clock& clock = kb::os::SystemClock();
  kb::DriverSetup();
  kb::VHidev& keyboard = kb::GetVHidev();
  // Keys the shared virtual keyboard still holds are released before the observer is set, so the
  // log holds only this session's typing.
  keyboard.ReleaseAll();
  TypedLog typed(clock);
  keyboard.SetObserver([&typed](std::span<const std::uint8_t> report) { typed.Take(report); });

  std::vector<std::pair<kb::os::Clock::TimePoint, PressStep>> injected;
  const auto start = clock.Now();
  {
    EventCounter counter;
    kb::PlaybackEngine engine(records, keyboard, clock);
    kb::KeyEventMonitor monitor(kb::os::PlatformControlDevices(), clock);
    // The counter takes the place of the simulated driver's delivery count. WaitFor below returns
    // once the monitor has handed out as many events as were typed.
    const kb::MonitorRegistration counting = monitor.Register(&counter, &EventCounter::OnKeyEvent);
    const kb::MonitorRegistration registration = kb::StartKeyMonitor(monitor, engine, records);
    injected = TypeSteps(steps, clock, [stand_in](const PressStep& step) {
      stand_in->Type(kb::UsagePage(step.code), kb::UsageId(step.code), step.kind == PressStep::Kind::kPress);
    });
    counter.WaitFor(injected.size(), std::chrono::seconds(10));
    outcome.settled = Settles(engine, clock, settle);
    monitor.Stop();
    engine.Stop();
  }
  // The observer refers to the local typed, so it is removed before returning.
  keyboard.SetObserver(nullptr);

  auto ms = [&](kb::os::Clock::TimePoint t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
  for (const auto& [time, step] : injected) {
    // With no filter record here, a physical key counts as reaching the system exactly when no
    // record binds its code.
    const bool bound = records.Find(step.code).has_value();
    outcome.timeline.push_back({ms(time), false, step.code, step.kind == PressStep::Kind::kPress, !bound});
  }
  for (const VirtualEvent& e : typed.Log()) {
    outcome.timeline.push_back({ms(e.time), true, CodeOf(e), e.pressed, false});
  }
  std::stable_sort(outcome.timeline.begin(), outcome.timeline.end(),
                   [](const TimelineEntry& a, const TimelineEntry& b) { return a.ms < b.ms; });
  return outcome;
}

}  // namespace kbctl
