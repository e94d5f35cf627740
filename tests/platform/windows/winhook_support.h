#pragma once
// What the user-mode filter and keyboard are tested with under Wine: a
// typist process that types through SendInput as a keyboard would (or
// marked as the program's own typing), and a window that logs every key
// message it gets, on a thread of its own.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/os/windows/win_key_usage.h"
#include "platform/os/windows/win_text.h"

namespace kb::test {

// Roles of the hook test program as its own child; nullopt when none is set.
std::optional<int> RunHookChildRole();

// A key message as the window got it.
struct WindowKey {
  std::uint16_t scan = 0;
  bool extended = false;
  bool pressed = false;
  friend bool operator==(const WindowKey&, const WindowKey&) = default;
};

// The key that ends a round trip: F24, typed marked, passes every filter.
inline constexpr os::win::TypedKey kSentinel{0x76, false, 0};

// A top-level window, brought to the foreground, logging WM_(SYS)KEYDOWN/UP.
class KeyWindow {
 public:
  KeyWindow();
  ~KeyWindow();
  KeyWindow(const KeyWindow&) = delete;
  KeyWindow& operator=(const KeyWindow&) = delete;

  bool Ready() const { return window_ != nullptr; }
  std::vector<WindowKey> Log() const;
  void ClearLog();
  std::size_t Count(WindowKey key) const;
  // Waits until the log holds `key` `count` times (the limit only turns a
  // hang into a failure).
  bool WaitFor(WindowKey key, std::size_t count = 1, int timeout_ms = 10000) const;
  // Waits until the log holds at least `size` keys; false after `timeout_ms`.
  bool WaitForSize(std::size_t size, int timeout_ms) const;
  // The log without the sentinel's round trips.
  std::vector<WindowKey> LogWithoutSentinel() const;

  void Append(WindowKey key);  // for the window procedure

 private:
  void Run(std::promise<HWND>& made);
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<WindowKey> log_;
  std::thread thread_;
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
};

// The typist: a child process that types each key it is sent.
class Typist {
 public:
  Typist();
  ~Typist();
  bool Ready() const { return ready_; }
  // Types one change; whether SendInput took it.
  bool Type(os::win::TypedKey key, bool pressed, bool marked = false);
  // Types the sentinel down and up, marked; `window` waits for its release.
  bool RoundTrip(const KeyWindow& window);

 private:
  os::win::UniqueHandle pipe_;
  os::win::UniqueHandle process_;
  bool ready_ = false;
};

}  // namespace kb::test
