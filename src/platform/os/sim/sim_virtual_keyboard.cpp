/*
 * Simulates a virtual keyboard that takes output reports, feeds them to a decoder and exposes the
 * decoded key, mouse, consumer and system state. Each accepted report is stored whole and its
 * changes are logged under one timestamp. Then WaitForLog waiters are woken and an optional
 * observer is called after the mutex is released.
 */
#include "platform/os/sim/sim_virtual_keyboard.h"

#include <algorithm>

namespace kb::os::sim {

namespace {
constexpr char kPathStem[] = R"(\\?\hid#vid_deed&pid_feed&col0)";
constexpr char kPathTail[] = R"(#1&2d595ca7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
}  // namespace

std::string SimVirtualKeyboard::KeyboardPath() { return std::string(kPathStem) + "1" + kPathTail; }
std::string SimVirtualKeyboard::ControlPath() { return std::string(kPathStem) + "2" + kPathTail; }

// Plugs two interfaces under fixed paths. Only the control interface gets the device, so transfers
// on the keyboard interface fail.
void SimVirtualKeyboard::PlugInto(SimHidSystem& system, std::shared_ptr<SimVirtualKeyboard> device) {
  const HidAttributes attributes{kVirtualVendorId, kVirtualProductId, 0x0101};
  SimHidInterface keyboard;
  keyboard.path = KeyboardPath();
  keyboard.attributes = attributes;
  keyboard.caps = HidCaps{kHidCapsSuccess, 0x01, 0x06};
  system.Plug(keyboard);
  SimHidInterface control;
  control.path = ControlPath();
  control.attributes = attributes;
  control.caps = HidCaps{kHidCapsSuccess, 0xFF00, 0x01};
  control.device = std::move(device);
  system.Plug(control);
}

void SimVirtualKeyboard::UnplugFrom(SimHidSystem& system) {
  system.Unplug(KeyboardPath());
  system.Unplug(ControlPath());
}

bool SimVirtualKeyboard::OnWriteOutput(std::span<const std::uint8_t> report) {
  Report copy{};
  {
    std::lock_guard lock(mutex_);
    // An injected failure returns before the decoder runs, so it is neither counted as rejected
    // nor logged.
    if (writes_fail_) return false;
    std::vector<VirtualChange> changes;
    // A report the decoder refuses is counted, and nothing else about it is kept.
    if (!decoder_.Apply(report, changes)) {
      ++rejected_;
      return false;
    }
    std::copy(report.begin(), report.end(), copy.begin());
    reports_.push_back(copy);
    const Clock::TimePoint now = clock_.Now();
    // Every change from one report gets the same time, so KeyTimes can return equal times for keys
    // pressed together.
    for (const VirtualChange& change : changes) log_.push_back(VirtualEvent{now, change.kind, change.usage, change.pressed});
  }
  changed_.notify_all();
  std::function<void(const Report&)> observer;
  {
    std::lock_guard lock(mutex_);
    // The observer is copied under the lock and called after it is released. It never runs with
    // mutex_ held, and a later SetObserver does not affect the copy already taken.
    observer = observer_;
  }
  if (observer) observer(copy);
  return true;
}

void SimVirtualKeyboard::SetWritesFail(bool fail) {
  std::lock_guard lock(mutex_);
  writes_fail_ = fail;
}

std::vector<std::uint16_t> SimVirtualKeyboard::KeysDown() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint16_t> down;
  for (unsigned usage = 0; usage < 256; ++usage) {
    if (decoder_.Keys().test(usage)) down.push_back(static_cast<std::uint16_t>(usage));
  }
  return down;
}

std::uint8_t SimVirtualKeyboard::MouseButtons() const {
  std::lock_guard lock(mutex_);
  return decoder_.MouseButtons();
}

std::array<std::uint8_t, 3> SimVirtualKeyboard::MouseAxes() const {
  std::lock_guard lock(mutex_);
  return decoder_.MouseAxes();
}

std::uint16_t SimVirtualKeyboard::ConsumerUsage() const {
  std::lock_guard lock(mutex_);
  return decoder_.ConsumerUsage();
}

std::uint16_t SimVirtualKeyboard::SystemUsage() const {
  std::lock_guard lock(mutex_);
  return decoder_.SystemUsage();
}

bool SimVirtualKeyboard::NothingDown() const {
  std::lock_guard lock(mutex_);
  return decoder_.NothingDown();
}

std::vector<SimVirtualKeyboard::Report> SimVirtualKeyboard::Reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::vector<VirtualEvent> SimVirtualKeyboard::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<Clock::TimePoint> SimVirtualKeyboard::KeyTimes(std::uint16_t usage, bool pressed) const {
  std::lock_guard lock(mutex_);
  std::vector<Clock::TimePoint> times;
  for (const VirtualEvent& e : log_) {
    if (e.kind == VirtualEvent::Kind::kKey && e.usage == usage && e.pressed == pressed) {
      times.push_back(e.time);
    }
  }
  return times;
}

std::size_t SimVirtualKeyboard::RejectedCount() const {
  std::lock_guard lock(mutex_);
  return rejected_;
}

bool SimVirtualKeyboard::WaitForLog(const std::function<bool(const std::vector<VirtualEvent>&)>& done,
                                    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // done runs with mutex_ held and is given the log directly. The result is done's value when the
  // wait ends, which is false if it still fails at the timeout.
  return changed_.wait_for(lock, timeout, [&] { return done(log_); });
}

void SimVirtualKeyboard::SetObserver(std::function<void(const Report&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

}  // namespace kb::os::sim
