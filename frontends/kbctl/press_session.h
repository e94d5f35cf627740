#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_record_store.h"

namespace kbctl {

// One step of a key sequence: a press, a release or a pause.
struct PressStep {
  enum class Kind { kPress, kRelease, kPause } kind = Kind::kPause;
  kb::KeyCode code = 0;
  std::uint32_t pause_ms = 0;
};

// Parses "+0x70004 50 -0x70004": +CODE presses, -CODE releases, a bare
// number pauses that many milliseconds. nullopt with `error` set on a bad
// token.
std::optional<std::vector<PressStep>> ParseSequence(std::string_view text, std::string& error);

// One line of the timeline: a key change of the physical keyboard or one
// that the virtual keyboard typed.
struct TimelineEntry {
  double ms = 0;  // since the first step
  bool typed = false;
  kb::KeyCode code = 0;
  bool pressed = false;
  bool reached_system = false;  // physical keys only: not kept by the filter
};

struct PressOutcome {
  std::vector<TimelineEntry> timeline;  // in time order
  bool settled = true;                  // playback ended by itself within the wait
};

// Runs the playback engine over `records` with the simulated filter driver
// and virtual keyboard, plays `steps` in real time, waits up to `settle` for
// playback to end, then stops everything.
PressOutcome RunPressSession(const kb::KeyRecordStore& records, const std::vector<PressStep>& steps,
                             std::chrono::milliseconds settle);

// The same on the machine itself, where the platform can stand in for the
// keyboard (Windows): the driver set-up finds the virtual keyboard (the
// user-mode one where no drivers are installed), the monitor opens the
// machine's filter, `steps` are typed as the keyboard would type them, and
// what the virtual keyboard typed is shown. A physical key counts as kept
// from the system when it is bound. Only where PlatformKeyboardStandIn()
// is not null.
PressOutcome RunMachinePressSession(const kb::KeyRecordStore& records, const std::vector<PressStep>& steps,
                                    std::chrono::milliseconds settle);

}  // namespace kbctl
