#pragma once
// The simulated machine the playback benchmarks play on (filter driver,
// virtual device with the time of every report, key records), the macro
// they time, and the summary they print.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/diagnostics.h"
#include "device/hid_device.h"
#include "drivers/vhidev.h"
#include "keys/key_record_store.h"
#include "platform/os/sim/sim_filter_driver.h"
#include "platform/os/sim/sim_virtual_keyboard.h"

namespace kb::bench {

using Steady = std::chrono::steady_clock;

struct Rig {
  os::sim::SimFilterDriver driver;
  os::sim::SimHidSystem hid;
  std::shared_ptr<os::sim::SimVirtualKeyboard> device = std::make_shared<os::sim::SimVirtualKeyboard>();
  VHidev keyboard;
  KeyRecordStore store;
  std::mutex mutex;
  std::condition_variable written;
  std::vector<Steady::time_point> report_times;

  Rig() {
    os::sim::SimVirtualKeyboard::PlugInto(hid, device);
    keyboard.SetHandle(device::OpenVirtualHidDevice(hid, device::NullDiagnostics()));
    device->SetObserver([this](const os::sim::SimVirtualKeyboard::Report&) {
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
  std::size_t ReportCount() {
    std::lock_guard lock(mutex);
    return report_times.size();
  }
};

// A macro on `key` of `events` key changes with delays of 1 to 50 ms.
inline KeyRecord TimingMacro(KeyCode key, int events) {
  KeyRecord macro{key, 0, static_cast<std::int32_t>(PlayMode::Macro), 1, "M", "bench", {}};
  for (int i = 0; i < events; ++i) {
    const auto usage = static_cast<std::uint16_t>(0x04 + (i / 2) % 20);
    macro.items.push_back(
        {MakeKeyCode(0x07, usage), i % 2 == 0 ? 1u : 0u, static_cast<std::uint32_t>(1 + i % 50), ""});
  }
  return macro;
}

// |actual - requested| in ms for each delay of `macro`, from the reports
// written from `first_report` on (one report per event).
inline std::vector<double> DelayErrors(Rig& rig, const KeyRecord& macro, std::size_t first_report) {
  std::vector<double> errors;
  std::lock_guard lock(rig.mutex);
  for (std::size_t i = 0; i < macro.items.size(); ++i) {
    const auto gap = rig.report_times[first_report + i + 1] - rig.report_times[first_report + i];
    errors.push_back(std::abs(std::chrono::duration<double, std::milli>(gap).count() - macro.items[i].delay));
  }
  return errors;
}

struct Stats {
  double p50, p99, max;
};

inline Stats Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
  return {at(0.5), at(0.99), values.back()};
}

}  // namespace kb::bench
