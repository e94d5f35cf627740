#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/hid.h"

namespace kb::os::sim {

// One thing that happened on the way to a simulated device, in the order it
// happened: a gate wait, a pause, a transfer.
struct WireEvent {
  Clock::TimePoint time;
  std::string text;
};

// Shared, ordered record of the traffic with simulated devices. Lines read
// "gate", "pause 50 ms", "set 07 FC 01 00 00 00 00 00", "get 07 00 29 ...".
class WireLog {
 public:
  void Add(Clock::TimePoint time, std::string text);
  std::vector<WireEvent> Events() const;
  std::vector<std::string> Lines() const;
  // The lines so far, leaving the log empty.
  std::vector<std::string> TakeLines();
  void Clear();
  // Called with each event as it is added, on the adding thread, while the
  // log is locked (so listeners see the log's order); a listener must not
  // call back into the log. Null removes it.
  void SetListener(std::function<void(const WireEvent&)> listener);

 private:
  mutable std::mutex mutex_;
  std::vector<WireEvent> events_;
  std::function<void(const WireEvent&)> listener_;
};

// How the traffic is shown to a person (kbctl --simulated, the demo): a
// heading, then one indented line per event.
inline constexpr std::string_view kWireHeading = "wire (simulated keyboard):";
void PrintWireHeading(std::ostream& out);
void PrintWireLine(std::ostream& out, std::string_view line);

// Bytes as upper-case hex pairs separated by spaces.
std::string HexBytes(std::span<const std::uint8_t> bytes);

// A clock that writes every pause into a wire log before passing it on.
class TracingClock final : public Clock {
 public:
  TracingClock(Clock& inner, WireLog& log) : inner_(inner), log_(log) {}
  TimePoint Now() const override { return inner_.Now(); }
  void Sleep(Duration duration) override;
  // Waits are not pauses of the wire: they pass on unlogged.
  bool WaitFor(WaitEvent& event, Duration duration) override { return inner_.WaitFor(event, duration); }

 private:
  Clock& inner_;
  WireLog& log_;
};

// A gate that writes every wait into a wire log before passing it on.
class TracingGate final : public NamedGate {
 public:
  TracingGate(NamedGate& inner, WireLog& log, const Clock& clock)
      : inner_(inner), log_(log), clock_(clock) {}
  bool WaitAndRelease(std::string_view name) override;

 private:
  NamedGate& inner_;
  WireLog& log_;
  const Clock& clock_;
};

}  // namespace kb::os::sim
