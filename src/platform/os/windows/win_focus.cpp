#include "platform/os/windows/win_focus.h"

#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include "platform/os/platform_focus.h"
#include "platform/os/windows/win_text.h"

namespace kb::os::win {
namespace {

std::string ProcessImageName(DWORD pid) {
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  wchar_t path[MAX_PATH * 4];
  DWORD size = static_cast<DWORD>(std::size(path));
  if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
  std::wstring_view image(path, size);
  const auto slash = image.find_last_of(L"\\/");
  if (slash != std::wstring_view::npos) image.remove_prefix(slash + 1);
  return Narrow(image);
}

// What the hook's thread keeps; shared with the subscription, and kept
// alive by the thread when the subscription is dropped from its callback.
struct HookState {
  std::function<void(const FocusedWindow&)> changed;
  std::atomic<bool> stopping{false};
  FocusedWindow last;
  HWND front = nullptr;
  // Where WM_QUIT goes; set before the thread says it is ready.
  DWORD thread_id = 0;

  void Report(HWND window) {
    front = window;
    FocusedWindow now = DescribeWindow(window);
    if (now == last) return;
    last = std::move(now);
    if (!stopping.load()) changed(last);
  }
};

// WinEvent callbacks carry no context; out-of-context hooks are called on
// the thread that set them, which knows its state.
thread_local HookState* tls_state = nullptr;

void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD, DWORD) {
  if (!tls_state) return;
  if (event == EVENT_SYSTEM_FOREGROUND) {
    tls_state->Report(window);
  } else if (event == EVENT_OBJECT_FOCUS) {
    // The keyboard focus moves with every change of the window in front;
    // Wine tells only of that move, not of the foreground change itself.
    const HWND front = ::GetForegroundWindow();
    if (front != tls_state->front) tls_state->Report(front);
  } else if (event == EVENT_OBJECT_NAMECHANGE && object == OBJID_WINDOW && window == tls_state->front) {
    tls_state->Report(window);
  }
}

void RunHooks(const std::shared_ptr<HookState>& state, std::promise<bool>& ready) {
  MSG message;
  // Makes the thread's message queue, so that WM_QUIT can be posted to it.
  ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  HWINEVENTHOOK foreground = ::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                               &OnWinEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
  HWINEVENTHOOK focus = ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, &OnWinEvent, 0, 0,
                                          WINEVENT_OUTOFCONTEXT);
  HWINEVENTHOOK names = ::SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, &OnWinEvent,
                                          0, 0, WINEVENT_OUTOFCONTEXT);
  state->thread_id = ::GetCurrentThreadId();
  ready.set_value(foreground != nullptr);
  if (foreground) {
    tls_state = state.get();
    // The first report is always made, empty or not.
    state->front = ::GetForegroundWindow();
    state->last = DescribeWindow(state->front);
    if (!state->stopping.load()) state->changed(state->last);
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    tls_state = nullptr;
    ::UnhookWinEvent(foreground);
  }
  if (focus) ::UnhookWinEvent(focus);
  if (names) ::UnhookWinEvent(names);
}

class WinFocusSubscription final : public FocusSubscription {
 public:
  WinFocusSubscription(std::shared_ptr<HookState> state, std::thread thread)
      : state_(std::move(state)), thread_(std::move(thread)) {}
  ~WinFocusSubscription() override {
    state_->stopping.store(true);
    ::PostThreadMessageW(state_->thread_id, WM_QUIT, 0, 0);
    // From inside its own callback the join would wait for itself.
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  WinFocusSubscription(const WinFocusSubscription&) = delete;
  WinFocusSubscription& operator=(const WinFocusSubscription&) = delete;

 private:
  std::shared_ptr<HookState> state_;
  std::thread thread_;
};

}  // namespace

FocusedWindow DescribeWindow(void* handle) {
  const HWND window = static_cast<HWND>(handle);
  if (!window) return {};
  FocusedWindow described;
  wchar_t text[512];
  const int class_length = ::GetClassNameW(window, text, static_cast<int>(std::size(text)));
  if (class_length > 0) described.window_class = Narrow(std::wstring_view(text, static_cast<std::size_t>(class_length)));
  // The caption the system keeps: GetWindowTextW would send WM_GETTEXT to
  // a window of this process, and wait for its thread.
  const int title_length = ::InternalGetWindowText(window, text, static_cast<int>(std::size(text)));
  if (title_length > 0) described.title = Narrow(std::wstring_view(text, static_cast<std::size_t>(title_length)));
  DWORD pid = 0;
  if (::GetWindowThreadProcessId(window, &pid) != 0 && pid != 0) described.executable = ProcessImageName(pid);
  return described;
}

std::unique_ptr<FocusSubscription> WinFocusSource::Subscribe(std::function<void(const FocusedWindow&)> changed) {
  auto state = std::make_shared<HookState>();
  state->changed = std::move(changed);
  std::promise<bool> ready;
  auto hooked = ready.get_future();
  std::thread thread;
  try {
    // The promise goes with the thread: it is still in use there while the
    // answer is read here.
    thread = std::thread([state, promise = std::move(ready)]() mutable { RunHooks(state, promise); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  // The thread posts nothing before it says whether the hook took.
  if (!hooked.get()) {
    thread.join();
    return nullptr;
  }
  return std::make_unique<WinFocusSubscription>(std::move(state), std::move(thread));
}

}  // namespace kb::os::win

namespace kb::os {

std::unique_ptr<FocusSource> PlatformFocusSource() { return std::make_unique<win::WinFocusSource>(); }

}  // namespace kb::os
