// Playback figures on the simulated drivers:
//  1. macro timing: |actual - requested| delay per event of a 200-event record;
//  2. DirectKey latency: key event injected into the filter driver -> report
//     written by the virtual keyboard;
//  3. CPU share of one core while the worker idles after one macro.
// Usage: playback_bench [--idle-seconds N]   (run from a release build)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "playback_rig.h"
#include "drivers/key_event_monitor.h"
#include "playback/key_monitor_start.h"
#include "playback/playback_engine.h"

namespace {

using kb::bench::Rig;
using kb::bench::Steady;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

constexpr kb::KeyCode kMacroKey = 0x70010, kDirectKey = 0x70011;
constexpr int kMacroEvents = 200, kDirectRounds = 2000;

int Run(int idle_seconds) {
  Rig rig;
  const kb::KeyRecord macro = kb::bench::TimingMacro(kMacroKey, kMacroEvents);
  rig.store.AddOrReplace(macro);
  rig.store.AddOrReplace({kDirectKey, 1, static_cast<std::int32_t>(kb::PlayMode::DirectKey), 1, "N", "A",
                          {{0x70004, 1, 0, ""}}});

  kb::PlaybackEngine engine(rig.store, rig.keyboard);
  kb::KeyEventMonitor monitor(rig.driver);
  const kb::MonitorRegistration registration = kb::StartKeyMonitor(monitor, engine, rig.store);

  // 1. Macro timing.
  rig.driver.InjectKey(0x07, 0x10, true);
  rig.driver.InjectKey(0x07, 0x10, false);
  rig.WaitForReports(kMacroEvents + 1);
  const kb::bench::Stats timing = kb::bench::Summarise(kb::bench::DelayErrors(rig, macro, 0));
  std::printf("macro timing |actual-requested| ms: median %.3f  p99 %.3f  max %.3f  (%d events)\n", timing.p50,
              timing.p99, timing.max, kMacroEvents);
  while (engine.Playing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // 3. Idle CPU after the macro (measured before the DirectKey rounds so
  //    that only the idling worker and the waiting monitor run).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double cpu_before = CpuSeconds();
  const auto wall_before = Steady::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const double cpu = CpuSeconds() - cpu_before;
  const double wall = std::chrono::duration<double>(Steady::now() - wall_before).count();
  std::printf("idle CPU over %.1f s: %.3f%% of one core\n", wall, 100.0 * cpu / wall);

  // 2. DirectKey latency.
  std::vector<double> latencies;
  for (int i = 0; i < kDirectRounds; ++i) {
    const std::size_t seen = rig.ReportCount();
    const auto injected = Steady::now();
    rig.driver.InjectKey(0x07, 0x11, i % 2 == 0);
    rig.WaitForReports(seen + 1);
    std::lock_guard lock(rig.mutex);
    latencies.push_back(std::chrono::duration<double, std::micro>(rig.report_times[seen] - injected).count());
  }
  const kb::bench::Stats direct = kb::bench::Summarise(latencies);
  std::printf("DirectKey latency us: p50 %.1f  p99 %.1f  max %.1f  (%d events)\n", direct.p50, direct.p99,
              direct.max, kDirectRounds);
  monitor.Stop();
  engine.Stop();
  return rig.device->NothingDown() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int idle_seconds = 10;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idle_seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  return Run(idle_seconds);
}
