// Start-up and idle cost of the kbconfig program in demo mode on Qt's
// offscreen platform: the time from starting the process to its first
// painted main window (median of 10 starts), and the CPU the process uses
// over 10 s while nothing happens. Figures, not pass/fail.
//   kbconfig_bench [--starts N] [--idle-seconds S]
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <vector>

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
std::optional<Painted> StartUntilPainted(QProcess& p, const QString& private_dir) {
  p.setProcessEnvironment(Environment(private_dir));
  QElapsedTimer clock;
  clock.start();
  p.start(QStringLiteral(KB_KBCONFIG), {QStringLiteral("--simulated")});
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int starts = 10;
  int idle_seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QByteArray a = argv[i];
    if (a == "--starts") starts = std::max(1, atoi(argv[i + 1]));
    else if (a == "--idle-seconds") idle_seconds = std::max(1, atoi(argv[i + 1]));
  }
  QTemporaryDir private_dir;

  std::vector<double> wall;
  std::vector<double> cpu;
  for (int i = 0; i < starts; ++i) {
    QProcess p;
    const auto painted = StartUntilPainted(p, private_dir.path());
    Stop(p);
    if (!painted) {
      std::fprintf(stderr, "kbconfig_bench: start %d showed no painted window\n", i + 1);
      return 1;
    }
    wall.push_back(painted->wall_ms);
    cpu.push_back(painted->cpu_ms);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  // The CPU time says what the start costs when the machine is busy with
  // other work; the wall time what a person waits.
  std::printf("start-up to first painted window (demo, offscreen), %d starts: median %.1f ms (min %.1f, max "
              "%.1f); CPU time of the process by then: median %.1f ms\n",
              starts, wall[wall.size() / 2], wall.front(), wall.back(), cpu[cpu.size() / 2]);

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
  const auto after = CpuNanoseconds(idle.processId());
  const double seconds = clock.nsecsElapsed() / 1e9;
  Stop(idle);
  if (!before || !after) {
    std::fprintf(stderr, "kbconfig_bench: cannot read the process's CPU time\n");
    return 1;
  }
  const double cpu_seconds = static_cast<double>(*after - *before) / 1e9;
  std::printf("idle CPU over %.1f s: %.3f %% of one core (%.2f s of CPU)\n", seconds,
              100.0 * cpu_seconds / seconds, cpu_seconds);
  return 0;
}
