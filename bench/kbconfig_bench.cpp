// Start-up and idle cost of the kbconfig program in demo mode on Qt's
// offscreen platform. Figures, not pass/fail:
//   - the time from starting the process to the end of its first painted
//     main window (median of 10 starts), with the process's CPU time by
//     then, beside the same for a bare Qt Widgets window (bare_qt_window)
//     and for that window painting one line of text and the program's
//     background picture, started in turn with it;
//   - the CPU an idle program uses over 10 s: the program itself as it
//     starts (its keyboard picture animating the default wave), and the
//     same window built here with the picture's effect off (a still mode).
//   kbconfig_bench [--starts N] [--idle-seconds S]
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "datafiles/app_config.h"
#include "app/demo/demo_machine.h"
#include "app/ui/main_dlg.h"
#include "app/ui/program.h"
#include "keys/key_record_store.h"
#include "macros/macro_library.h"
#include "platform/ui/combobox.h"

namespace {

QProcessEnvironment Environment(const QString& private_dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TMPDIR"), private_dir);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), private_dir);
  return env;
}

// Nanoseconds on a CPU of all the process's threads (the scheduler's
// figures; the clock-tick counts of /proc/PID/stat are too coarse for an
// idle process).
std::optional<long long> CpuNanoseconds(qint64 pid) {
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  if (ids.isEmpty()) return std::nullopt;
  long long total = 0;
  for (const QString& id : ids) {
    QFile stat(tasks.filePath(id + QStringLiteral("/schedstat")));
    if (!stat.open(QIODevice::ReadOnly)) continue;  // the thread ended meanwhile
    total += stat.readAll().split(' ').value(0).toLongLong();
  }
  return total;
}

struct Painted {
  double wall_ms = 0;
  double cpu_ms = 0;  // the process's own CPU time until then
};

// Starts the demo and waits for its "window: painted" line; nullopt when it
// did not come.
std::optional<Painted> StartUntilPainted(QProcess& p, const QString& private_dir,
                                         const QString& program = QStringLiteral(KB_KBCONFIG),
                                         const QStringList& arguments = {QStringLiteral("--simulated")}) {
  p.setProcessEnvironment(Environment(private_dir));
  QElapsedTimer clock;
  clock.start();
  p.start(program, arguments);
  QByteArray out;
  QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired() && p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(5);
    out += p.readAllStandardOutput();
    if (out.contains("window: painted\n")) {
      const double wall_ms = clock.nsecsElapsed() / 1e6;
      return Painted{wall_ms, CpuNanoseconds(p.processId()).value_or(0) / 1e6};
    }
  }
  return std::nullopt;
}

void Stop(QProcess& p) {
  p.kill();
  p.waitForFinished();
}

struct StartFigures {
  double wall_median = 0, wall_min = 0, wall_max = 0, cpu_median = 0;
};

struct Subject {
  QString program;
  QStringList arguments;
};

// Median of `starts` starts of each subject until its first painted window,
// started in turn so that a slow spell of the machine falls on all alike;
// nullopt when one showed none.
std::optional<std::vector<StartFigures>> MeasureStarts(int starts, const QString& private_dir,
                                                       const std::vector<Subject>& subjects) {
  std::vector<std::vector<double>> wall(subjects.size());
  std::vector<std::vector<double>> cpu(subjects.size());
  for (int i = 0; i < starts; ++i) {
    for (std::size_t s = 0; s < subjects.size(); ++s) {
      QProcess p;
      const auto painted = StartUntilPainted(p, private_dir, subjects[s].program, subjects[s].arguments);
      Stop(p);
      if (!painted) {
        std::fprintf(stderr, "kbconfig_bench: start %d of %s showed no painted window\n", i + 1,
                     qPrintable(QFileInfo(subjects[s].program).fileName()));
        return std::nullopt;
      }
      wall[s].push_back(painted->wall_ms);
      cpu[s].push_back(painted->cpu_ms);
    }
  }
  std::vector<StartFigures> figures;
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    std::sort(wall[s].begin(), wall[s].end());
    std::sort(cpu[s].begin(), cpu[s].end());
    figures.push_back({wall[s][wall[s].size() / 2], wall[s].front(), wall[s].back(), cpu[s][cpu[s].size() / 2]});
  }
  return figures;
}

}  // namespace

double IdleShare(std::optional<long long> before, std::optional<long long> after, double seconds) {
  if (!before || !after || seconds <= 0) return -1;
  return 100.0 * static_cast<double>(*after - *before) / 1e9 / seconds;
}

// The program's window on the demo machine in this process, with mode 7
// (a still rainbow) selected so that the picture's effect does not move;
// the share of a core this process uses while the event loop idles.
double IdleWithEffectOff(int idle_seconds) {
  const QString folder = QFileInfo(QStringLiteral(KB_KBCONFIG)).absolutePath();
  kb::AppConfig config;
  kb::MacroLibrary macros;
  kb::KeyRecordStore records;
  kb::app::ProgramHost host;
  std::string error;
  if (!host.Start(folder, config, macros, records, &error)) {
    std::fprintf(stderr, "kbconfig_bench: %s\n", error.c_str());
    return -1;
  }
  kb::demo::DemoMachine machine({config.vendor_id(), config.product_id(), config.interface_number(),
                                 config.subdevice()});
  kb::VHidev vhidev;
  machine.DriverSetup(vhidev);
  class NoProcesses final : public kb::os::ProcessRunner {
   public:
    bool RunAndWait(std::string_view, std::string_view) override { return false; }
  } processes;
  double share = -1;
  {
    kb::app::CMainDlg window({machine.KeyboardServices(),
                              {config.vendor_id(), config.product_id(), config.interface_number(),
                               config.subdevice()},
                              machine.FilterDriver(),
                              kb::os::SystemClock(),
                              vhidev,
                              records,
                              macros,
                              processes,
                              &machine.DeviceChanges(),
                              {},
                              {},
                              {},
                              false,
                              nullptr,
                              {}});
    if (!window.Create()) return -1;
    window.SendMessage(kb::ui::kWmInitDialog);
    window.ShowWindow(true);
    if (auto* modes = window.FindChildByName<kb::ui::SComboBox>(QStringLiteral("cmb_led_mode")))
      modes->ComboBox()->setCurrentIndex(7);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    const auto before = CpuNanoseconds(QCoreApplication::applicationPid());
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(idle_seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    share = IdleShare(before, CpuNanoseconds(QCoreApplication::applicationPid()), clock.nsecsElapsed() / 1e9);
  }
  vhidev.CloseHandle();
  return share;
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int starts = 10;
  int idle_seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QByteArray a = argv[i];
    if (a == "--starts") starts = std::max(1, atoi(argv[i + 1]));
    else if (a == "--idle-seconds") idle_seconds = std::max(1, atoi(argv[i + 1]));
  }
  QTemporaryDir private_dir;

  const auto figures =
      MeasureStarts(starts, private_dir.path(),
                    {{QStringLiteral(KB_KBCONFIG), {QStringLiteral("--simulated")}},
                     {QStringLiteral(KB_BARE_QT_WINDOW), {}},
                     {QStringLiteral(KB_BARE_QT_WINDOW),
                      {QStringLiteral("--text"), QStringLiteral("--picture"), QStringLiteral(KB_MAIN_PICTURE)}}});
  if (!figures) return 1;
  const StartFigures& ours = (*figures)[0];
  const StartFigures& bare = (*figures)[1];
  const StartFigures& drawn = (*figures)[2];
  // The CPU time says what the start costs when the machine is busy with
  // other work; the wall time what a person waits.
  std::printf("start-up to first painted window (demo, offscreen), %d starts: median %.1f ms (min %.1f, max "
              "%.1f); CPU time of the process by then: median %.1f ms\n",
              starts, ours.wall_median, ours.wall_min, ours.wall_max, ours.cpu_median);
  std::printf("a bare Qt Widgets window, same run: median %.1f ms (min %.1f, max %.1f); CPU time median %.1f ms; "
              "kbconfig takes %.2fx its wall time\n",
              bare.wall_median, bare.wall_min, bare.wall_max, bare.cpu_median, ours.wall_median / bare.wall_median);
  // What any window that shows text and a window-sized picture pays here
  // beyond the bare one: font set-up and a picture's decoding.
  std::printf("the bare window painting one line of text and kbconfig's background picture (1080x700), same run: "
              "median %.1f ms (min %.1f, max %.1f); CPU time median %.1f ms; %.2fx the bare window; kbconfig "
              "takes %.2fx its wall time\n",
              drawn.wall_median, drawn.wall_min, drawn.wall_max, drawn.cpu_median,
              drawn.wall_median / bare.wall_median, ours.wall_median / drawn.wall_median);

  QProcess idle;
  if (!StartUntilPainted(idle, private_dir.path())) {
    std::fprintf(stderr, "kbconfig_bench: the idle run showed no painted window\n");
    return 1;
  }
  QThread::sleep(1);  // let the start's work finish before counting
  const auto before = CpuNanoseconds(idle.processId());
  QElapsedTimer clock;
  clock.start();
  QThread::sleep(static_cast<unsigned long>(idle_seconds));
  const double animated = IdleShare(before, CpuNanoseconds(idle.processId()), clock.nsecsElapsed() / 1e9);
  Stop(idle);
  std::printf("idle CPU over %d s, the program as started (the picture animates the wave): %.3f %% of one core\n",
              idle_seconds, animated);
  const double still = IdleWithEffectOff(idle_seconds);
  std::printf("idle CPU over %d s, the window with the picture's effect off (still mode): %.3f %% of one core\n",
              idle_seconds, still);
  return animated < 0 || still < 0 ? 1 : 0;
}
