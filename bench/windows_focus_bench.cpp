// The Windows focus source: latency from SetForegroundWindow on one of two
// windows of a child process (this program, started with --windows) to the
// source's callback, and the process's CPU over 10 s while subscribed and
// nothing changes.
// Usage: windows_focus_bench [ROUNDS]   (runs under Wine: wine windows_focus_bench.exe)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/windows/win_focus.h"

namespace {

using Clock = std::chrono::steady_clock;
// Used both as class names and titles; the parent finds the windows by class and compares each
// reported class with these.
const wchar_t* const kClasses[] = {L"KbBenchOne", L"KbBenchTwo"};

// The child: two windows, said ready through the event `ready`, served
// until the parent ends it.
int ServeWindows(const char* ready) {
  // Registers each class with the default window procedure and creates and shows one window of it.
  for (const wchar_t* name : kClasses) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = name;
    ::RegisterClassW(&window_class);
    HWND window = ::CreateWindowExW(0, name, name, WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                                    window_class.hInstance, nullptr);
    ::ShowWindow(window, SW_SHOWNORMAL);
  }
  // Sets the parent's event only after both windows exist, so its FindWindowW calls can succeed;
  // if the event cannot be opened, the parent waits out its 20 s timeout.
  HANDLE said = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, ready);
  if (said) ::SetEvent(said);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}

// The last class reported and when.
struct Reports {
  std::mutex mutex;
  std::condition_variable arrived;
  std::string window_class;
  Clock::time_point time;
  int count = 0;
};

// FILETIME counts 100 ns units, so dividing by 1e7 gives seconds: 25,000,000 units are 2.5 s.
double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode takes the event name as its second argument.
  if (argc > 2 && std::strcmp(argv[1], "--windows") == 0) return ServeWindows(argv[2]);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;

  Reports reports;
  kb::os::win::WinFocusSource source;
  // The callback can run on another thread, so it writes under the lock and wakes the waiting
  // round.
  auto subscription = source.Subscribe([&](const kb::os::FocusedWindow& window) {
    std::lock_guard lock(reports.mutex);
    reports.window_class = window.window_class;
    reports.time = Clock::now();
    ++reports.count;
    reports.arrived.notify_all();
  });
  if (!subscription) {
    std::printf("windows: no subscription\n");
    return 1;
  }
  // The child starts after the hook: Wine tells only threads made since.
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The parent's process id in the name keeps concurrent runs apart; the event resets manually and
  // starts unset.
  const std::wstring ready_name = L"kbfocus-bench-ready-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
  // The path is quoted in case it has spaces; CreateProcessW needs the writable buffer that data()
  // gives.
  std::wstring command = L"\"" + std::wstring(self) + L"\" --windows " + ready_name;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    std::printf("windows: the child did not start\n");
    return 1;
  }
  HWND windows[2] = {};
  ::WaitForSingleObject(ready, 20000);
  ::CloseHandle(ready);
  for (int i = 0; i < 2; ++i) windows[i] = ::FindWindowW(kClasses[i], nullptr);
  std::vector<double> ms;
  // Rounds alternate the two windows, so each one is a real change; the loop does not run if
  // either window was not found.
  for (int r = 0; r < rounds && windows[0] && windows[1]; ++r) {
    const int which = r % 2;
    char expected[32];
    // %ls narrows the wide class name so it can be compared with the reported std::string.
    std::snprintf(expected, sizeof expected, "%ls", kClasses[which]);
    std::unique_lock lock(reports.mutex);
    const int before = reports.count;
    const auto start = Clock::now();
    // The lock is dropped before SetForegroundWindow so the callback can take it while the round
    // waits.
    lock.unlock();
    ::SetForegroundWindow(windows[which]);
    lock.lock();
    // A report of the other class does not end the wait; after 5 s the round is skipped, so fewer
    // than ROUNDS values may be printed.
    if (!reports.arrived.wait_for(lock, std::chrono::seconds(5), [&] {
          return reports.count > before && reports.window_class == expected;
        })) {
      continue;
    }
    // Uses the time stamped in the callback, so the waiter's own wake-up delay is not counted.
    ms.push_back(std::chrono::duration<double, std::milli>(reports.time - start).count());
  }
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    // Index q × (n − 1), truncated: with 200 values p99 is index 197.
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
    std::printf("windows: focus change -> callback over %zu switches: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                ms.size(), at(0.5), at(0.99), ms.back());
  } else {
    std::printf("windows: no switch was reported\n");
  }
  // Measured after the switches, with the subscription still held and the child idle.
  const double cpu_before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::printf("windows: idle CPU over 10 s while subscribed: %.4f %% of one core\n",
              (CpuSeconds() - cpu_before) / 10.0 * 100.0);
  // The subscription ends before the child is told to quit; the parent then waits up to 10 s for
  // it.
  subscription.reset();
  ::PostThreadMessageW(child.dwThreadId, WM_QUIT, 0, 0);
  ::WaitForSingleObject(child.hProcess, 10000);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return 0;
}
