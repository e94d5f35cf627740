/*
 * Implements the wire log as a mutex-guarded vector of time-stamped lines, calling a listener
 * inside the lock on each Add. It also formats bytes as hex and lets the tracing clock and gate
 * write one line before passing each call on.
 */
#include "platform/os/sim/wire_log.h"

#include <chrono>

namespace kb::os::sim {

void WireLog::Add(Clock::TimePoint time, std::string text) {
  std::lock_guard lock(mutex_);
  events_.push_back({time, std::move(text)});
  // The listener runs while mutex_ is held; since std::mutex is not recursive, a listener calling
  // Add or Lines would deadlock.
  if (listener_) listener_(events_.back());
}

void WireLog::SetListener(std::function<void(const WireEvent&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void PrintWireHeading(std::ostream& out) { out << kWireHeading << "\n"; }

void PrintWireLine(std::ostream& out, std::string_view line) { out << "  " << line << "\n"; }

std::vector<WireEvent> WireLog::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> WireLog::Lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (const WireEvent& event : events_) lines.push_back(event.text);
  return lines;
}

std::vector<std::string> WireLog::TakeLines() {
  std::vector<std::string> lines = Lines();
  Clear();
  return lines;
}

void WireLog::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

// A space goes before every byte but the first: {0x07, 0xFC} gives "07 FC", and an empty span
// gives an empty string.
std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

void TracingClock::Sleep(Duration duration) {
  // duration_cast truncates: a 1500 µs pause is logged as "pause 1 ms". The line is stamped with
  // the time the pause starts.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  log_.Add(inner_.Now(), "pause " + std::to_string(ms) + " ms");
  inner_.Sleep(duration);
}

bool TracingGate::WaitAndRelease(std::string_view name) {
  // The line is written before the wait and whatever its outcome.
  log_.Add(clock_.Now(), "gate " + std::string(name));
  return inner_.WaitAndRelease(name);
}

}  // namespace kb::os::sim
