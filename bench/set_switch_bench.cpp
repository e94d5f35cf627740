// The key assignments following the window in front, on the simulated
// drivers: from the moment a focus change has settled (the 150 ms debounce
// over) to the new table of bound keys at the filter driver, while the set
// files are read from the disk each time. Two sets of 64 assigned keys
// alternate, the default set and an application's.
// Usage: set_switch_bench [rounds]   (run from a release build)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/focus_follower.h"
#include "drivers/key_event_monitor.h"
#include "keys/app_sets.h"
#include "platform/os/sim/manual_clock.h"
#include "platform/os/sim/sim_focus_source.h"
#include "playback/key_monitor_start.h"
#include "playback_rig.h"

namespace {

using kb::bench::Steady;
constexpr int kKeys = 64;

void WriteSet(const std::filesystem::path& file, std::uint16_t first_target) {
  std::filesystem::create_directories(file.parent_path());
  kb::KeyRecordStore store;
  store.Load(file);
  for (int i = 0; i < kKeys; ++i) {
    const auto key = static_cast<std::uint16_t>(0x04 + i);
    store.AddOrReplace({kb::MakeKeyCode(0x07, key), 1, static_cast<std::int32_t>(kb::PlayMode::DirectKey), 1, "K",
                        "T", {{kb::MakeKeyCode(0x07, static_cast<std::uint16_t>(first_target + i % 8)), 1, 0, ""}}});
  }
  store.Save();
}

int Run(int rounds) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kb-set-switch-bench-" + std::to_string(::getpid()));
  WriteSet(dir / "record.xml", 0x04);
  WriteSet(kb::AppSetFile(dir, "Game"), 0x1E);

  kb::bench::Rig rig;
  rig.store.Load(dir / "record.xml");
  kb::PlaybackEngine engine(rig.store, rig.keyboard);
  kb::KeyEventMonitor monitor(rig.driver);
  const kb::MonitorRegistration registration = kb::StartKeyMonitor(monitor, engine, rig.store);
  kb::app::ActiveSet active(rig.store, engine, monitor, dir / "record.xml", dir);
  kb::os::sim::ManualClock clock;
  kb::app::FocusFollower follower(
      active, clock, [](std::function<void()> fn) { fn(); }, [](kb::os::Clock::Duration) {});
  follower.SetSets({{"Game", {{"game", "", ""}}}});
  kb::os::sim::SimFocusSource source;
  follower.Start(&source);

  std::vector<double> micros;
  for (int i = 0; i < rounds; ++i) {
    source.Focus(i % 2 == 0 ? kb::os::FocusedWindow{"game", "Game", ""} : kb::os::FocusedWindow{"editor", "", ""});
    clock.Advance(kb::SetSwitcher::kSettle);
    const auto start = Steady::now();
    follower.OnTimer();  // the debounce is over: the switch and the table
    const auto end = Steady::now();
    if (rig.driver.BoundKeys().size() != kKeys || follower.InEffect() != (i % 2 == 0 ? "Game" : "")) {
      std::fprintf(stderr, "round %d: the table did not follow the focus\n", i);
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  monitor.Stop();
  const kb::bench::Stats stats = kb::bench::Summarise(micros);
  std::printf("settled focus change -> new table at the filter driver (%d keys, read from disk) us: "
              "median %.1f  p99 %.1f  max %.1f  (%d switches)\n",
              kKeys, stats.p50, stats.p99, stats.max, rounds);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc > 1 ? std::atoi(argv[1]) : 2000); }
