// Macro timing on Windows: one 200-event macro (delays 1-50 ms) played by
// the playback engine through the simulated drivers, once per clock:
//   high      waitable timers of high resolution (the program's clock),
//   default   plain waitable timers at the system's tick,
//   standard  the standard library's waits.
// Prints |actual - requested| per event: median, p99, max (ms); then the
// same delays as bare pauses of each clock, without the engine.
// Usage: windows_timer_bench   (runs under Wine: wine windows_timer_bench.exe)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "device/diagnostics.h"
#include "device/hid_device.h"
#include "drivers/key_event_monitor.h"
#include "platform/os/sim/sim_filter_driver.h"
#include "platform/os/sim/sim_virtual_keyboard.h"
#include "platform/os/windows/win_clock.h"
#include "playback/key_monitor_start.h"
#include "playback/playback_engine.h"

namespace {

using Steady = std::chrono::steady_clock;
using kb::os::sim::SimVirtualKeyboard;

constexpr kb::KeyCode kMacroKey = 0x70010;
constexpr int kMacroEvents = 200;

struct Rig {
  kb::os::sim::SimFilterDriver driver;
  kb::os::sim::SimHidSystem hid;
  std::shared_ptr<SimVirtualKeyboard> device = std::make_shared<SimVirtualKeyboard>();
  kb::VHidev keyboard;
  kb::KeyRecordStore store;
  std::mutex mutex;
  std::condition_variable written;
  std::vector<Steady::time_point> report_times;

  Rig() {
    SimVirtualKeyboard::PlugInto(hid, device);
    keyboard.SetHandle(kb::device::OpenVirtualHidDevice(hid, kb::device::NullDiagnostics()));
    device->SetObserver([this](const SimVirtualKeyboard::Report&) {
      const auto now = Steady::now();
      {
        std::lock_guard lock(mutex);
        report_times.push_back(now);
      }
      written.notify_all();
    });
  }
  void WaitForReports(std::size_t n) {
    std::unique_lock lock(mutex);
    written.wait(lock, [&] { return report_times.size() >= n; });
  }
};

void Measure(const char* name, kb::os::Clock& clock) {
  Rig rig;
  kb::KeyRecord macro{kMacroKey, 0, static_cast<std::int32_t>(kb::PlayMode::Macro), 1, "M", "bench", {}};
  for (int i = 0; i < kMacroEvents; ++i) {
    const auto usage = static_cast<std::uint16_t>(0x04 + (i / 2) % 20);
    macro.items.push_back({kb::MakeKeyCode(0x07, usage), i % 2 == 0 ? 1u : 0u,
                           static_cast<std::uint32_t>(1 + i % 50), ""});
  }
  rig.store.AddOrReplace(macro);
  kb::PlaybackEngine engine(rig.store, rig.keyboard, clock);
  kb::KeyEventMonitor monitor(rig.driver);
  const kb::MonitorRegistration registration = kb::StartKeyMonitor(monitor, engine, rig.store);
  rig.driver.InjectKey(0x07, 0x10, true);
  rig.driver.InjectKey(0x07, 0x10, false);
  rig.WaitForReports(kMacroEvents + 1);
  std::vector<double> errors;
  {
    std::lock_guard lock(rig.mutex);
    for (int i = 0; i < kMacroEvents; ++i) {
      const double actual =
          std::chrono::duration<double, std::milli>(rig.report_times[i + 1] - rig.report_times[i]).count();
      errors.push_back(std::abs(actual - macro.items[static_cast<std::size_t>(i)].delay));
    }
  }
  std::sort(errors.begin(), errors.end());
  auto at = [&](double q) { return errors[static_cast<std::size_t>(q * static_cast<double>(errors.size() - 1))]; };
  std::printf("%-9s |actual-requested| ms: median %.3f  p99 %.3f  max %.3f  (%d events)\n", name, at(0.5),
              at(0.99), errors.back(), kMacroEvents);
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
  std::sort(errors.begin(), errors.end());
  auto at = [&](double q) { return errors[static_cast<std::size_t>(q * static_cast<double>(errors.size() - 1))]; };
  std::printf("%-9s Sleep only, ms:         median %.3f  p99 %.3f  max %.3f  (%d pauses)\n", name, at(0.5),
              at(0.99), errors.back(), kMacroEvents);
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
