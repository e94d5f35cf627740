// Macro dialog figures, offscreen on the program's resource package:
//  1. recording burst: 1,000 key events posted from another thread (as the
//     key event monitor posts them) until the dialog has recorded them all
//     with its event list refreshed and scrolled to the end;
//  2. refreshing the event list bound to a group of 10,000 events, and the
//     row windows that exist afterwards.
// Usage: macro_dialog_bench [--rounds N]   (run from a release build)
#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/app_config.h"
#include "drivers/key_event_monitor.h"
#include "keys/ui/coord_button_image.h"
#include "macros/ui/macro_record_dlg.h"
#include "package_host.h"
#include "platform/os/sim/sim_filter_driver.h"
#include "platform/ui/app.h"
#include "platform/ui/listview.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady_clock duration to fractional milliseconds.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// State that all rounds share. The driver is declared before the monitor, so it is constructed
// first and can be passed to the monitor's initializer.
struct Rig {
  std::filesystem::path dir;
  kb::MacroLibrary library;
  kb::AppConfig config;
  kb::os::sim::SimFilterDriver driver;
  kb::KeyEventMonitor monitor{driver};
  kb::CoordButtonImage picture;
  kb::macros::KeysBeingAssigned keys{{4, "A"}};

  // Loads from a fresh folder, then replaces the groups with one empty "burst" group and uses a
  // fixed delay mode.
  explicit Rig(std::filesystem::path folder) : dir(std::move(folder)) {
    std::filesystem::create_directories(dir);
    library.Load(dir / "macro.xml");
    library.mutable_groups() = {kb::MacroGroup("burst")};
    library.settings().mode = static_cast<int>(kb::DelayMode::Fixed);
  }
};

// Milliseconds from the first post to the last event recorded.
double RecordingBurst(Rig& rig, int events) {
  // The rig is reused across rounds, so the group is emptied first; otherwise the count below
  // would already have been reached.
  rig.library.GetGroup(0)->ClearEvents();
  kb::macros::MacroRecordDlg dialog(rig.picture, rig.keys, rig.library, rig.monitor, rig.config);
  dialog.SendMessage(kb::ui::kWmInitDialog);
  dialog.show();
  QCoreApplication::processEvents();
  // Recording is switched on before the clock starts, so only the events themselves are timed.
  dialog.RecordToggle()->Click();
  const auto start = Clock::now();
  // Posts from another thread, as the monitor does. Events alternate press (even i) and release
  // (odd i). Keys start at 4 and step every two events: i = 0 and 1 give 4, i = 2 and 3 give 5,
  // and i = 52 wraps back to 4.
  std::thread poster([&] {
    for (int i = 0; i < events; ++i)
      dialog.OnMonitorKeyEvent(7, static_cast<std::uint16_t>(4 + (i / 2) % 26), i % 2 == 0);
  });
  // Only after joining does the GUI thread pump events, so the time also includes all the posting.
  poster.join();
  while (rig.library.GetGroup(0)->EventCount() < events) QCoreApplication::processEvents();
  const auto end = Clock::now();
  kb::ui::SMCListView* list = dialog.EventList();
  // Only prints a note if the list is not scrolled to its end or has no row for the last event;
  // the figure is still returned.
  if (list->GetScrollPos() != list->GetScrollMax() || list->GetItemPanel(events - 1) == nullptr)
    std::printf("  (the list did not end at the last event)\n");
  return Ms(end - start);
}

struct RefreshFigure {
  double ms;
  int rows;
};

RefreshFigure BigGroupRefresh(Rig& rig, int events) {
  kb::MacroGroup big("big");
  // Alternates the second field between 0 and 1 across the events.
  for (int i = 0; i < events; ++i) big.AppendEvent({0x70004, static_cast<std::uint32_t>(i % 2), 10, "A"});
  rig.library.mutable_groups() = {kb::MacroGroup("burst"), big};
  kb::macros::MacroRecordDlg dialog(rig.picture, rig.keys, rig.library, rig.monitor, rig.config);
  dialog.SendMessage(kb::ui::kWmInitDialog);
  dialog.show();
  QCoreApplication::processEvents();
  const auto start = Clock::now();
  // The timed span is binding group 1 (the big one), scrolling to the end, and one pass of the
  // event loop.
  dialog.EventAdapter().BindGroup(1);
  dialog.EventList()->SetScrollPos(kb::macros::kScrollToEnd);
  QCoreApplication::processEvents();
  const auto end = Clock::now();
  int rows = 0;
  // Counts the item panels that exist under the list after the refresh.
  for (QWidget* w : dialog.EventList()->findChildren<QWidget*>()) rows += dynamic_cast<kb::ui::SItemPanel*>(w) != nullptr;
  // Restores the single "burst" group, leaving the rig as RecordingBurst expects.
  rig.library.mutable_groups() = {kb::MacroGroup("burst")};
  return {Ms(end - start), rows};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  // Set before QApplication is constructed, because the platform is chosen then.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  uires_tools::PackageHost host;
  QString error;
  if (!host.Open(uires_tools::DefaultPackageDir(), &error)) {
    std::fprintf(stderr, "%s\n", error.toStdString().c_str());
    return 1;
  }
  // The process id in the folder name keeps simultaneous runs apart.
  Rig rig(std::filesystem::temp_directory_path() / ("kb-macro-bench-" + std::to_string(QCoreApplication::applicationPid())));

  std::vector<double> burst;
  for (int r = 0; r < rounds; ++r) burst.push_back(RecordingBurst(rig, 1000));
  // The median is the middle of the sorted rounds: with 5 rounds, index 2.
  std::sort(burst.begin(), burst.end());
  std::printf("recording burst, 1000 posted key events: median %.1f ms, worst %.1f ms (target < 1000 ms)\n",
              burst[burst.size() / 2], burst.back());

  const RefreshFigure big = BigGroupRefresh(rig, 10000);
  std::printf("event list bound to 10000 events and scrolled to the end: %.1f ms, %d row windows\n", big.ms,
              big.rows);
  std::error_code ec;
  // The error_code overload means a failed removal does not throw.
  std::filesystem::remove_all(rig.dir, ec);
  return 0;
}
