#include "platform/windows/winhook_support.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "drivers/key_event_monitor.h"
#include "drivers/vhidev.h"
#include "keys/key_record_store.h"
#include "platform/os/platform_drivers.h"
#include "platform/os/windows/win_key_guard.h"
#include "platform/os/windows/win_own_input.h"
#include "platform/os/windows/win_sendinput_keyboard.h"
#include "playback/key_monitor_start.h"
#include "playback/playback_engine.h"
#include "platform/windows/child_roles.h"

namespace kb::test {
namespace {

using os::win::UniqueHandle;

// One command to the typist: a key change, and whether it is marked as
// the program's own typing.
struct TypeCommand {
  std::uint16_t scan = 0;
  std::uint16_t vk = 0;
  std::uint8_t extended = 0;
  std::uint8_t pressed = 0;
  std::uint8_t marked = 0;
  std::uint8_t unused = 0;
};

// Types each command read from the pipe and answers whether SendInput took
// it, until the pipe closes.
int TypeFromPipe() {
  const std::wstring name = Variable(L"KB_PIPE");
  UniqueHandle pipe(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!pipe) return 2;
  for (;;) {
    TypeCommand command;
    DWORD got = 0;
    if (!::ReadFile(pipe.get(), &command, sizeof command, &got, nullptr) || got != sizeof command) return 0;
    INPUT input = os::win::KeyboardInputOf({command.scan, command.extended != 0, command.vk}, command.pressed != 0,
                                           command.marked ? os::win::kOwnInputMark : 0);
    const std::uint8_t taken = ::SendInput(1, &input, sizeof input) == 1 ? 1 : 0;
    DWORD put = 0;
    if (!::WriteFile(pipe.get(), &taken, 1, &put, nullptr)) return 3;
  }
}

LRESULT CALLBACK LogKeys(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) {
    auto* self = reinterpret_cast<KeyWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    const bool pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    if (self != nullptr) {
      self->Append({static_cast<std::uint16_t>((l >> 16) & 0xFF), ((l >> 24) & 1) != 0, pressed});
    }
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

// The program with A assigned to a macro that holds X down for a minute,
// on the machine's user-mode path (hook filter, SendInput keyboard with its
// key guard, which is this program in the guard role); says when its
// monitor runs, then waits to be killed.
int PlayAndWait() {
  ::SetEnvironmentVariableW(kChildRoleVariable, L"key-guard");  // the role the guard starts in
  KeyRecordStore store;
  store.AddOrReplace({0x70004, 0, static_cast<std::int32_t>(PlayMode::Macro), 1, "", "",
                      {{0x7001B, 1, 60000, ""}, {0x7001B, 0, 0, ""}}});
  VHidev keyboard;
  keyboard.SetHandle(std::make_unique<os::win::SendInputKeyboard>(ThisProgram()));
  PlaybackEngine engine(store, keyboard);
  KeyEventMonitor monitor(os::PlatformControlDevices());
  const MonitorRegistration registration = StartKeyMonitor(monitor, engine, store);
  UniqueHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, Variable(L"KB_READY").c_str()));
  if (!ready) return 2;
  ::SetEvent(ready.get());
  ::Sleep(INFINITE);
  return 0;
}

// A key log window for scripts that type into it from outside (xdotool on
// Wine's X11 driver): says "key log: ready", then prints each key message
// it gets as "key SCAN down|up" (scan code in hex), for at most two
// minutes, so that a script that forgot it leaves nothing running.
int PrintKeysLogged() {
  KeyWindow window;
  if (!window.Ready()) return 2;
  std::printf("key log: ready\n");
  std::fflush(stdout);
  constexpr int kLifetimeMs = 120000;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLifetimeMs);
  std::size_t shown = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (!window.WaitForSize(shown + 1, 1000)) continue;
    const std::vector<WindowKey> log = window.Log();
    for (; shown < log.size(); ++shown) {
      std::printf("key %x%s %s\n", log[shown].scan, log[shown].extended ? "e" : "", log[shown].pressed ? "down" : "up");
    }
    std::fflush(stdout);
  }
  return 0;
}

// The key guard's arguments after this program's quoted name.
int GuardKeys() {
  std::wstring_view line = ::GetCommandLineW();
  const std::size_t close = line.find(L"\" ", 1);
  line.remove_prefix(close == std::wstring_view::npos ? line.size() : close + 2);
  return os::win::RunKeyGuard(line);
}

}  // namespace

std::optional<int> RunHookChildRole() {
  const std::wstring role = Variable(kChildRoleVariable);
  if (role == L"typist") return TypeFromPipe();
  if (role == L"player") return PlayAndWait();
  if (role == L"key-guard") return GuardKeys();
  if (role == L"key-log") return PrintKeysLogged();
  return std::nullopt;
}

KeyWindow::KeyWindow() {
  std::promise<HWND> made;
  auto window = made.get_future();
  thread_ = std::thread([this, &made] { Run(made); });
  window_ = window.get();
}

KeyWindow::~KeyWindow() {
  if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_.join();
}

void KeyWindow::Run(std::promise<HWND>& made) {
  thread_id_ = ::GetCurrentThreadId();
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = LogKeys;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"kbtest-key-window";
  ::RegisterClassW(&window_class);
  HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"key log", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  300, 200, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window != nullptr) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetForegroundWindow(window);
    ::SetFocus(window);
  }
  made.set_value(window);
  if (window == nullptr) return;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_CLOSE && message.hwnd == window) break;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::DestroyWindow(window);
}

void KeyWindow::Append(WindowKey key) {
  {
    std::lock_guard lock(mutex_);
    log_.push_back(key);
  }
  changed_.notify_all();
}

std::vector<WindowKey> KeyWindow::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void KeyWindow::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::size_t KeyWindow::Count(WindowKey key) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(log_.begin(), log_.end(), key));
}

bool KeyWindow::WaitFor(WindowKey key, std::size_t count, int timeout_ms) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return static_cast<std::size_t>(std::count(log_.begin(), log_.end(), key)) >= count;
  });
}

bool KeyWindow::WaitForSize(std::size_t size, int timeout_ms) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return log_.size() >= size; });
}

std::vector<WindowKey> KeyWindow::LogWithoutSentinel() const {
  std::vector<WindowKey> log = Log();
  std::erase_if(log, [](const WindowKey& k) { return k.scan == kSentinel.scan && k.extended == kSentinel.extended; });
  return log;
}

Typist::Typist() {
  const std::wstring name = L"\\\\.\\pipe\\" + UniqueName(L"typist");
  pipe_ = UniqueHandle(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64, 0,
                                          nullptr));
  if (!pipe_) return;
  process_ = StartChild(L"typist", {{L"KB_PIPE", name}});
  if (!process_) return;
  const BOOL connected = ::ConnectNamedPipe(pipe_.get(), nullptr);
  ready_ = connected || ::GetLastError() == ERROR_PIPE_CONNECTED;
}

Typist::~Typist() {
  pipe_.reset();  // the typist ends when its pipe closes
  if (process_) WaitForExit(process_.get(), 30);
}

bool Typist::Type(os::win::TypedKey key, bool pressed, bool marked) {
  const TypeCommand command{key.scan, key.vk, static_cast<std::uint8_t>(key.extended),
                            static_cast<std::uint8_t>(pressed), static_cast<std::uint8_t>(marked), 0};
  DWORD put = 0, got = 0;
  std::uint8_t taken = 0;
  if (!::WriteFile(pipe_.get(), &command, sizeof command, &put, nullptr)) return false;
  if (!::ReadFile(pipe_.get(), &taken, 1, &got, nullptr) || got != 1) return false;
  return taken == 1;
}

bool Typist::RoundTrip(const KeyWindow& window) {
  const WindowKey released{kSentinel.scan, kSentinel.extended, false};
  const std::size_t before = window.Count(released);
  if (!Type(kSentinel, true, true) || !Type(kSentinel, false, true)) return false;
  return window.WaitFor(released, before + 1);
}

}  // namespace kb::test
