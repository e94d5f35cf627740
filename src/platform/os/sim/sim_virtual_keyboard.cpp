#include "platform/os/sim/sim_virtual_keyboard.h"

#include <algorithm>

namespace kb::os::sim {

namespace {
constexpr std::uint8_t kOutputReportId = 5;
constexpr char kPathStem[] = R"(\\?\hid#vid_deed&pid_feed&col0)";
constexpr char kPathTail[] = R"(#1&2d595ca7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
}  // namespace

std::string SimVirtualKeyboard::KeyboardPath() { return std::string(kPathStem) + "1" + kPathTail; }
std::string SimVirtualKeyboard::ControlPath() { return std::string(kPathStem) + "2" + kPathTail; }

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
    if (writes_fail_) return false;
    if (report.size() != kReportSize || report[0] != kOutputReportId || report[1] < 1 || report[1] > 4) {
      ++rejected_;
      return false;
    }
    std::copy(report.begin(), report.end(), copy.begin());
    reports_.push_back(copy);
    const Clock::TimePoint now = clock_.Now();
    const std::uint8_t* payload = report.data() + 2;
    switch (report[1]) {
      case 1: ApplyKeyboard(payload, now); break;
      case 2: ApplyMouse(payload, now); break;
      case 3: ApplyValue(VirtualEvent::Kind::kConsumer, consumer_, payload, now); break;
      default: ApplyValue(VirtualEvent::Kind::kSystem, system_, payload, now); break;
    }
  }
  changed_.notify_all();
  std::function<void(const Report&)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) observer(copy);
  return true;
}

void SimVirtualKeyboard::Emit(VirtualEvent::Kind kind, std::uint16_t usage, bool pressed,
                              Clock::TimePoint now) {
  log_.push_back(VirtualEvent{now, kind, usage, pressed});
}

void SimVirtualKeyboard::ApplyKeyboard(const std::uint8_t* payload, Clock::TimePoint now) {
  // Byte 0 of the keyboard payload is always 0; the bitmap follows.
  for (unsigned usage = 0; usage < 256; ++usage) {
    const bool down = (payload[1 + (usage >> 3)] >> (usage & 7)) & 1;
    if (down == keys_.test(usage)) continue;
    keys_.set(usage, down);
    Emit(VirtualEvent::Kind::kKey, static_cast<std::uint16_t>(usage), down, now);
  }
}

void SimVirtualKeyboard::ApplyMouse(const std::uint8_t* payload, Clock::TimePoint now) {
  for (unsigned button = 0; button < 8; ++button) {
    const bool down = (payload[0] >> button) & 1;
    if (down != (((buttons_ >> button) & 1) != 0)) {
      Emit(VirtualEvent::Kind::kMouseButton, static_cast<std::uint16_t>(button), down, now);
    }
  }
  buttons_ = payload[0];
  std::copy(payload + 1, payload + 4, axes_.begin());
}

void SimVirtualKeyboard::ApplyValue(VirtualEvent::Kind kind, std::uint16_t& slot,
                                    const std::uint8_t* payload, Clock::TimePoint now) {
  const auto value = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
  if (value == slot) return;
  if (slot != 0) Emit(kind, slot, false, now);
  slot = value;
  if (value != 0) Emit(kind, value, true, now);
}

void SimVirtualKeyboard::SetWritesFail(bool fail) {
  std::lock_guard lock(mutex_);
  writes_fail_ = fail;
}

std::vector<std::uint16_t> SimVirtualKeyboard::KeysDown() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint16_t> down;
  for (unsigned usage = 0; usage < 256; ++usage) {
    if (keys_.test(usage)) down.push_back(static_cast<std::uint16_t>(usage));
  }
  return down;
}

std::uint8_t SimVirtualKeyboard::MouseButtons() const {
  std::lock_guard lock(mutex_);
  return buttons_;
}

std::array<std::uint8_t, 3> SimVirtualKeyboard::MouseAxes() const {
  std::lock_guard lock(mutex_);
  return axes_;
}

std::uint16_t SimVirtualKeyboard::ConsumerUsage() const {
  std::lock_guard lock(mutex_);
  return consumer_;
}

std::uint16_t SimVirtualKeyboard::SystemUsage() const {
  std::lock_guard lock(mutex_);
  return system_;
}

bool SimVirtualKeyboard::NothingDown() const {
  std::lock_guard lock(mutex_);
  return keys_.none() && buttons_ == 0 && consumer_ == 0 && system_ == 0;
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
  return changed_.wait_for(lock, timeout, [&] { return done(log_); });
}

void SimVirtualKeyboard::SetObserver(std::function<void(const Report&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

}  // namespace kb::os::sim
