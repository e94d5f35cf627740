// The user-mode path on Windows (keyboard hook filter, SendInput keyboard),
// played by the engine into a window of this program:
//   directkey  SendInput of a key assigned to DirectKey B, to the window's
//              WM_KEYDOWN of B (the hook, the monitor, the engine and the
//              typed key's own way through the system);
//   passing    SendInput of an unassigned key to its WM_KEYDOWN (the hook's
//              decision and the system's delivery alone);
//   macro      a 200-event macro (delays 1-50 ms): |gap between the
//              window's messages - requested delay| per event;
//   idle       the process's CPU over 5 s with the hook set and the monitor
//              waiting.
// Usage: windows_hook_bench [ROUNDS]   (runs under Wine: wine windows_hook_bench.exe)
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "drivers/key_event_monitor.h"
#include "drivers/vhidev.h"
#include "keys/key_record_store.h"
#include "platform/os/windows/win_hook_filter.h"
#include "platform/os/windows/win_key_usage.h"
#include "platform/os/windows/win_sendinput_keyboard.h"
#include "playback/key_monitor_start.h"
#include "playback/playback_engine.h"
#include "playback_rig.h"

namespace {

using kb::bench::Steady;

struct Message {
  Steady::time_point time;
  std::uint16_t scan;
  bool pressed;
};

// A foreground window that time-stamps every key message.
class TimedWindow {
 public:
  TimedWindow() {
    std::promise<HWND> made;
    auto window = made.get_future();
    thread_ = std::thread([this, &made] { Run(made); });
    window_ = window.get();
  }
  ~TimedWindow() {
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  // Waits for the `count`-th message of `scan` going down (or up); its time.
  Steady::time_point WaitFor(std::uint16_t scan, bool pressed, std::size_t count) {
    std::unique_lock lock(mutex_);
    Steady::time_point at{};
    changed_.wait(lock, [&] {
      std::size_t seen = 0;
      for (const Message& m : log_) {
        if (m.scan == scan && m.pressed == pressed && ++seen == count) {
          at = m.time;
          return true;
        }
      }
      return false;
    });
    return at;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return log_.size();
  }
  void WaitForCount(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return log_.size() >= count; });
  }
  std::vector<Message> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
      auto* self = reinterpret_cast<TimedWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto now = Steady::now();
      {
        std::lock_guard lock(self->mutex_);
        self->log_.push_back({now, static_cast<std::uint16_t>((l >> 16) & 0xFF), message == WM_KEYDOWN});
      }
      self->changed_.notify_all();
      return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
  }
  void Run(std::promise<HWND>& made) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = Proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"kbbench-timed-window";
    ::RegisterClassW(&window_class);
    HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"timed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    200, 100, nullptr, nullptr, window_class.hInstance, nullptr);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetForegroundWindow(window);
    ::SetFocus(window);
    made.set_value(window);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_CLOSE) break;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::DestroyWindow(window);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> log_;
  std::thread thread_;
  HWND window_ = nullptr;
};

void Type(std::uint16_t scan, bool pressed) {
  INPUT input = kb::os::win::KeyboardInputOf({scan, false, 0}, pressed, 0);
  ::SendInput(1, &input, sizeof input);
}

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* name, const char* what, const std::vector<double>& values) {
  const kb::bench::Stats stats = kb::bench::Summarise(values);
  std::printf("%-9s %-34s median %.3f  p99 %.3f  max %.3f  (%zu)\n", name, what, stats.p50, stats.p99, stats.max,
              values.size());
}

// Scan codes: A (assigned to B), B, D (unassigned), F1 (the macro's key).
constexpr std::uint16_t kScanA = 0x1E, kScanB = 0x30, kScanD = 0x20, kScanF1 = 0x3B;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  TimedWindow window;
  kb::os::win::HookFilter hook;
  kb::KeyRecordStore store;
  store.AddOrReplace({0x70004, 1, static_cast<std::int32_t>(kb::PlayMode::DirectKey), 1, "A", "B",
                      {{0x70005, 1, 0, ""}, {0x70005, 0, 0, ""}}});
  const kb::KeyRecord macro = kb::bench::TimingMacro(0x7003A, 200);
  store.AddOrReplace(macro);
  kb::VHidev keyboard;
  keyboard.SetHandle(std::make_unique<kb::os::win::SendInputKeyboard>());
  kb::PlaybackEngine engine(store, keyboard);
  kb::KeyEventMonitor monitor(hook);
  const kb::MonitorRegistration registration = kb::StartKeyMonitor(monitor, engine, store);

  // The first key warms the system's input path up.
  Type(kScanD, true);
  Type(kScanD, false);
  window.WaitFor(kScanD, false, 1);

  std::vector<double> direct, passing;
  for (int i = 1; i <= rounds; ++i) {
    auto start = Steady::now();
    Type(kScanA, true);
    direct.push_back(Ms(window.WaitFor(kScanB, true, static_cast<std::size_t>(i)) - start));
    Type(kScanA, false);
    window.WaitFor(kScanB, false, static_cast<std::size_t>(i));
    start = Steady::now();
    Type(kScanD, true);
    passing.push_back(Ms(window.WaitFor(kScanD, true, static_cast<std::size_t>(i + 1)) - start));
    Type(kScanD, false);
    window.WaitFor(kScanD, false, static_cast<std::size_t>(i + 1));
  }
  Print("directkey", "SendInput -> WM_KEYDOWN (ms)", direct);
  Print("passing", "SendInput -> WM_KEYDOWN (ms)", passing);

  const std::size_t before = window.Count();
  Type(kScanF1, true);
  Type(kScanF1, false);
  window.WaitForCount(before + macro.items.size());
  const std::vector<Message> log = window.Log();
  std::vector<double> errors;
  for (std::size_t i = 0; i + 1 < macro.items.size(); ++i) {
    const double gap = Ms(log[before + i + 1].time - log[before + i].time);
    errors.push_back(std::abs(gap - macro.items[i].delay));
  }
  Print("macro", "|message gap - delay| (ms)", errors);

  FILETIME created, exited, kernel0, user0, kernel1, user1;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel0, &user0);
  const auto idle_start = Steady::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel1, &user1);
  auto ticks = [](const FILETIME& t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  const double cpu_ms =
      static_cast<double>(ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0)) / 10000.0;
  std::printf("idle      process CPU with the hook set: %.3f ms over %.0f ms (%.3f %%)\n", cpu_ms,
              Ms(Steady::now() - idle_start), 100.0 * cpu_ms / Ms(Steady::now() - idle_start));
  monitor.Stop();
  engine.Stop();
  return 0;
}
