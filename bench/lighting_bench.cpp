// Window responsiveness while the speed slider is dragged from 0 to 3 on
// the package's main window, offscreen, with the simulated keyboard and
// real pauses: every position event makes the editor pause 50 ms and send
// on the window's thread.
//
// A helper thread plays the user: a press on the slider's handle, mouse
// moves every 10 ms (a 100 Hz mouse) across the groove, a release. Figures:
//   - the window thread's time in each position event (pause and send);
//   - input latency: from a mouse event being queued to its delivery;
//   - the largest gap between ticks of the window's 10 ms animation
//     timeline (what the keyboard picture's preview would stutter by);
//   - the tail: the release queued to its delivery.
// The same gesture on a simulated clock (no real pauses) is the baseline.
// Usage: lighting_bench [--runs N]   (run from a release build)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/diagnostics.h"
#include "device/hid_device.h"
#include "device/keyboard_protocol.h"
#include "lighting/lighting_editor.h"
#include "package_host.h"
#include "platform/os/clock.h"
#include "platform/os/sim/simulated_machine.h"
#include "platform/ui/combobox.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/slider.h"
#include "platform/ui/timeline.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kMoveIntervalMs = 10;
constexpr int kMoves = 30;
constexpr kb::device::HidInterfaceFilter kKeyboard{0x258A, 0x0049, 1, 2};

// A mouse event that remembers when it was queued.
class StampedMouseEvent : public QMouseEvent {
 public:
  StampedMouseEvent(Type type, QPointF local, QPointF global, Qt::MouseButton button,
                    Qt::MouseButtons buttons)
      : QMouseEvent(type, local, global, button, buttons, Qt::NoModifier), queued(Clock::now()) {}
  Clock::time_point queued;
};

// Records the delivery latency of stamped events to the slider.
class LatencyProbe : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (auto* m = dynamic_cast<StampedMouseEvent*>(e)) {
      const auto now = Clock::now();
      latencies.push_back(Ms(now - m->queued).count());
      if (m->type() == QEvent::MouseButtonRelease) tail = Ms(now - m->queued).count();
    }
    return false;
  }
  std::vector<double> latencies;
  double tail = 0;
};

class TickProbe : public kb::ui::ITimelineHandler {
 public:
  void OnNextFrame() override { ticks.push_back(Clock::now()); }
  std::vector<Clock::time_point> ticks;
};

struct RunResult {
  std::vector<double> handler_ms;
  std::vector<double> latency_ms;
  double max_tick_gap_ms = 0;
  double tail_ms = 0;
  int sends = 0;
  int final_value = -1;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// One drag; `real_pauses` false runs the keyboard's pauses on the
// simulated clock, which does not wait.
RunResult DragOnce(bool real_pauses) {
  kb::os::sim::SimulatedMachine machine;
  kb::os::Clock& clock = real_pauses ? kb::os::SystemClock() : machine.Time();
  kb::device::HidDevice device(
      kb::device::DeviceServices{machine.Hid(), machine.Gate(), clock, kb::device::NullDiagnostics()});
  kb::device::KeyboardProtocol protocol(device);
  kb::ui::SHostWnd window(QStringLiteral("LAYOUT:XML_MAINWND"));
  RunResult result;
  if (!window.Create() || !device.Open(kKeyboard)) return result;
  auto* bar = window.FindChildByName<kb::ui::SSliderBar>(QStringLiteral("bar_speed"));
  auto* modes = window.FindChildByName<kb::ui::SComboBox>(QStringLiteral("cmb_led_mode"));
  if (!bar || !modes) return result;

  // Stamps around the editor's own handler: one subscription before it,
  // one after.
  Clock::time_point started;
  bar->SubscribeEvent(kb::ui::kEvtSliderPos, [&](kb::ui::EventArgs&) {
    started = Clock::now();
    return false;
  });
  kb::lighting::LightingEditor editor(window, protocol);
  editor.Init();
  bar->SubscribeEvent(kb::ui::kEvtSliderPos, [&](kb::ui::EventArgs&) {
    result.handler_ms.push_back(Ms(Clock::now() - started).count());
    return false;
  });
  window.show();
  modes->SetCurSel(5, true);  // spectrum: the speed panel shows
  bar->SetValue(0, true);
  QApplication::processEvents();
  result.handler_ms.clear();
  machine.Wire().Clear();

  QSlider* slider = bar->Slider();
  QStyleOptionSlider opt;
  opt.initFrom(slider);
  opt.orientation = slider->orientation();
  opt.minimum = slider->minimum();
  opt.maximum = slider->maximum();
  opt.sliderPosition = slider->sliderPosition();
  opt.sliderValue = slider->value();
  const QRect handle =
      slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
  const QPointF from = handle.center();
  const QPointF to(slider->width() - 1, from.y());

  LatencyProbe latency;
  slider->installEventFilter(&latency);
  TickProbe ticks;
  window.Timeline().Register(&ticks);

  std::atomic<bool> done{false};
  std::thread user([&] {
    auto post = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
      QApplication::postEvent(slider,
                              new StampedMouseEvent(type, at, slider->mapToGlobal(at), button, held));
    };
    post(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= kMoves; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kMoveIntervalMs));
      const QPointF at = from + (to - from) * (static_cast<double>(i) / kMoves);
      post(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kMoveIntervalMs));
    post(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    done = true;
  });
  // The window's own loop, until every queued event has been delivered.
  while (!done || latency.latencies.size() < static_cast<std::size_t>(kMoves + 2))
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  user.join();
  // A few more ticks so that the last gap is closed.
  const auto settle = Clock::now() + std::chrono::milliseconds(50);
  while (Clock::now() < settle) QApplication::processEvents(QEventLoop::AllEvents, 5);

  window.Timeline().Unregister(&ticks);
  slider->removeEventFilter(&latency);
  result.latency_ms = latency.latencies;
  result.tail_ms = latency.tail;
  for (std::size_t i = 1; i < ticks.ticks.size(); ++i)
    result.max_tick_gap_ms = std::max(result.max_tick_gap_ms, Ms(ticks.ticks[i] - ticks.ticks[i - 1]).count());
  for (const std::string& line : machine.Wire().Lines())
    if (line.rfind("set ", 0) == 0) ++result.sends;
  result.final_value = bar->GetValue();
  return result;
}

struct Summary {
  std::vector<double> handler, latency, gaps, tails;
  int sends = 0;
  bool ok = true;
};

Summary Measure(int runs, bool real_pauses) {
  Summary s;
  for (int run = 0; run < runs; ++run) {
    const RunResult r = DragOnce(real_pauses);
    if (r.final_value != 3) {
      std::fprintf(stderr, "run %d: the drag ended at %d, not 3\n", run, r.final_value);
      s.ok = false;
    }
    s.handler.insert(s.handler.end(), r.handler_ms.begin(), r.handler_ms.end());
    s.latency.insert(s.latency.end(), r.latency_ms.begin(), r.latency_ms.end());
    s.gaps.push_back(r.max_tick_gap_ms);
    s.tails.push_back(r.tail_ms);
    s.sends += r.sends;
  }
  return s;
}

void Print(const char* title, const Summary& s) {
  std::printf("%s\n", title);
  std::printf("  window thread per position event: median %.1f ms, max %.1f ms (%zu events, %d sends)\n",
              Percentile(s.handler, 0.5), Percentile(s.handler, 1.0), s.handler.size(), s.sends);
  std::printf("  input latency (queued -> delivered): median %.1f ms, p90 %.1f ms, max %.1f ms\n",
              Percentile(s.latency, 0.5), Percentile(s.latency, 0.9), Percentile(s.latency, 1.0));
  std::printf("  largest gap of the 10 ms timeline per drag: median %.1f ms, max %.1f ms\n",
              Percentile(s.gaps, 0.5), Percentile(s.gaps, 1.0));
  std::printf("  release delivered after: median %.1f ms, max %.1f ms\n", Percentile(s.tails, 0.5),
              Percentile(s.tails, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QString dir = QDir::tempPath() + QStringLiteral("/kb-bench-runtime");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.toUtf8());
  }
  int runs = 10;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  QApplication app(argc, argv);
  uires_tools::PackageHost host;
  QString error;
  if (!host.Open(uires_tools::DefaultPackageDir(), &error)) {
    std::fprintf(stderr, "lighting_bench: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  std::printf("bar_speed dragged 0 -> 3: a press, %d moves %d ms apart, a release; %d runs each\n\n", kMoves,
              kMoveIntervalMs, runs);
  const Summary baseline = Measure(runs, false);
  Print("without pauses (simulated clock):", baseline);
  const Summary real = Measure(runs, true);
  Print("with the 50 ms pause before every send:", real);
  return baseline.ok && real.ok ? 0 : 1;
}
