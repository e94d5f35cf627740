// Macro timing on Windows: one 200-event macro (delays 1-50 ms) played by
// the playback engine through the simulated drivers, once per clock:
//   high      waitable timers of high resolution (the program's clock),
//   default   plain waitable timers at the system's tick,
//   standard  the standard library's waits.
// Prints |actual - requested| per event: median, p99, max (ms); then the
// same delays as bare pauses of each clock, without the engine.
// Usage: windows_timer_bench   (runs under Wine: wine windows_timer_bench.exe)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "playback_rig.h"
#include "drivers/key_event_monitor.h"
#include "platform/os/windows/win_clock.h"
#include "playback/key_monitor_start.h"
#include "playback/playback_engine.h"

namespace {

using kb::bench::Rig;
using kb::bench::Steady;

constexpr kb::KeyCode kMacroKey = 0x70010;
constexpr int kMacroEvents = 200;

void Print(const char* name, const char* what, const std::vector<double>& errors, const char* unit) {
  const kb::bench::Stats stats = kb::bench::Summarise(errors);
  std::printf("%-9s %-23s median %.3f  p99 %.3f  max %.3f  (%d %s)\n", name, what, stats.p50, stats.p99, stats.max,
              kMacroEvents, unit);
}

void Measure(const char* name, kb::os::Clock& clock) {
  Rig rig;
  const kb::KeyRecord macro = kb::bench::TimingMacro(kMacroKey, kMacroEvents);
  rig.store.AddOrReplace(macro);
  kb::PlaybackEngine engine(rig.store, rig.keyboard, clock);
  kb::KeyEventMonitor monitor(rig.driver);
  const kb::MonitorRegistration registration = kb::StartKeyMonitor(monitor, engine, rig.store);
  rig.driver.InjectKey(0x07, 0x10, true);
  rig.driver.InjectKey(0x07, 0x10, false);
  rig.WaitForReports(kMacroEvents + 1);
  Print(name, "|actual-requested| ms:", kb::bench::DelayErrors(rig, macro, 0), "events");
  monitor.Stop();
  engine.Stop();
}

// The clock's own pauses, without the engine: each delay of the macro
// slept once on the calling thread.
void MeasureSleeps(const char* name, kb::os::Clock& clock) {
  std::vector<double> errors;
  for (int i = 0; i < kMacroEvents; ++i) {
    const auto wanted = std::chrono::milliseconds(1 + i % 50);
    const auto start = Steady::now();
    clock.Sleep(wanted);
    const double actual = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    errors.push_back(std::abs(actual - static_cast<double>(wanted.count())));
  }
  Print(name, "Sleep only, ms:", errors, "pauses");
}

}  // namespace

int main() {
  {
    kb::os::win::WaitableTimerClock high(kb::os::win::TimerResolution::kHigh);
    std::printf("high-resolution timers available: %s\n", high.HighResolutionTimers() ? "yes" : "no (1 ms tick)");
    Measure("high", high);
    MeasureSleeps("high", high);
  }
  {
    kb::os::win::WaitableTimerClock plain(kb::os::win::TimerResolution::kDefault);
    Measure("default", plain);
    MeasureSleeps("default", plain);
  }
  Measure("standard", kb::os::StandardClock());
  MeasureSleeps("standard", kb::os::StandardClock());
  return 0;
}
