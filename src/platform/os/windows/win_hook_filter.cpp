#include "platform/os/windows/win_hook_filter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include "contracts/filter_protocol.h"
#include "platform/os/windows/win_own_input.h"
#include "platform/os/windows/win_text.h"

namespace kb::os::win {
namespace {

// A hook procedure has no context of its own: the filter whose hook is set.
std::atomic<HookFilter*> g_hooked{nullptr};

LRESULT CALLBACK KeyboardHook(int code, WPARAM message, LPARAM data) {
  HookFilter* filter = g_hooked.load();
  if (code == HC_ACTION && filter != nullptr) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    if (key->dwExtraInfo != kOwnInputMark) {
      const bool pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
      const auto usage = UsageOfKey(key->vkCode, key->scanCode, (key->flags & LLKHF_EXTENDED) != 0);
      if (usage && !filter->OnKey(*usage, pressed)) return 1;
    }
  }
  return ::CallNextHookEx(nullptr, code, message, data);
}

ControlStatus StatusOf(keyd::ReplyStatus status) {
  switch (status) {
    case keyd::ReplyStatus::kCompleted: return ControlStatus::kCompleted;
    case keyd::ReplyStatus::kAborted: return ControlStatus::kAborted;
    case keyd::ReplyStatus::kFailed: break;
  }
  return ControlStatus::kFailed;
}

std::uint32_t KeyOf(HidKey key) { return (static_cast<std::uint32_t>(key.page) << 16) | key.usage; }

}  // namespace

class HookFilter::Handle final : public ControlHandle {
 public:
  Handle(HookFilter& filter, keyd::ConnectionId connection) : filter_(filter), connection_(connection) {}
  ~Handle() override { filter_.Leave(connection_); }

  ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                        AbortSource* abort) override {
    return filter_.Request(connection_, closed_, code, input, output, abort);
  }
  void Close() override {
    std::lock_guard lock(filter_.mutex_);
    closed_ = true;
    filter_.changed_.notify_all();
  }

 private:
  HookFilter& filter_;
  keyd::ConnectionId connection_;
  bool closed_ = false;  // guarded by the filter's mutex
};

HookFilter::HookFilter() = default;

HookFilter::~HookFilter() {
  std::lock_guard hook(hook_mutex_);
  StopHook();
}

ControlOpenResult HookFilter::Open(std::string_view name, DeviceAccess /*access*/) {
  if (name != kFilterDeviceName) return {nullptr, ERROR_FILE_NOT_FOUND};
  std::lock_guard hook(hook_mutex_);
  std::uint32_t error = 0;
  if (!hook_thread_.joinable() && !StartHook(error)) return {nullptr, error};
  std::lock_guard lock(mutex_);
  const keyd::ConnectionId connection = next_connection_++;
  stage_.Join(connection, ::GetCurrentProcessId());
  ++open_handles_;
  return {std::make_unique<Handle>(*this, connection), 0};
}

void HookFilter::Leave(keyd::ConnectionId connection) {
  std::lock_guard hook(hook_mutex_);
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    stage_.Leave(connection);
    std::erase_if(replies_, [&](const auto& reply) { return reply.first.first == connection; });
    last = --open_handles_ == 0;
  }
  // Nobody listens: keys go to the desktop untouched, without a hook.
  if (last) StopHook();
}

bool HookFilter::StartHook(std::uint32_t& error) {
  HookFilter* none = nullptr;
  if (!g_hooked.compare_exchange_strong(none, this)) {
    error = ERROR_ALREADY_EXISTS;
    return false;
  }
  std::promise<std::pair<DWORD, DWORD>> started;  // thread id, error
  auto outcome = started.get_future();
  hook_thread_ = std::thread([&started] {
    MSG message;
    // The thread's message queue exists before anyone posts to it.
    ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HHOOK hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, ::GetModuleHandleW(nullptr), 0);
    const DWORD failure = hook == nullptr ? std::max<DWORD>(::GetLastError(), 1) : 0;
    started.set_value({::GetCurrentThreadId(), failure});
    if (hook == nullptr) return;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
    ::UnhookWindowsHookEx(hook);
  });
  const auto [thread_id, failure] = outcome.get();
  hook_thread_id_ = thread_id;
  if (failure == 0) return true;
  hook_thread_.join();
  g_hooked.store(nullptr);
  error = failure;
  return false;
}

void HookFilter::StopHook() {
  if (!hook_thread_.joinable()) return;
  ::PostThreadMessageW(hook_thread_id_, WM_QUIT, 0, 0);
  hook_thread_.join();
  g_hooked.store(nullptr);
  std::lock_guard lock(mutex_);
  // Keys held now will not be seen going up.
  keys_down_.clear();
}

bool HookFilter::Hooked() const { return g_hooked.load() == this; }

bool HookFilter::OnKey(HidKey key, bool pressed) {
  bool forward = false;
  {
    std::lock_guard lock(mutex_);
    const std::uint32_t code = KeyOf(key);
    if (pressed && keys_down_.count(code) != 0) {
      // The keyboard's repeat: it goes where its press went, and the stage
      // (a keyboard's filter sees no repeats) does not hear of it.
      forward = stage_.DownOnDesktop(key.page, key.usage);
    } else {
      if (pressed) {
        keys_down_.insert(code);
      } else {
        keys_down_.erase(code);
      }
      std::vector<keyd::OutgoingReply> out;
      forward = stage_.Key({key.page, key.usage, pressed}, out);
      Deliver(out);
    }
    ++keys_seen_;
  }
  changed_.notify_all();
  return forward;
}

void HookFilter::Deliver(std::vector<keyd::OutgoingReply>& out) {
  for (keyd::OutgoingReply& reply : out) {
    replies_[{reply.connection, reply.message.id}] = std::move(reply.message);
  }
  out.clear();
}

ControlResult HookFilter::Request(keyd::ConnectionId connection, const bool& closed, std::uint32_t code,
                                  std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                  AbortSource* abort) {
  // Watched before the test, so that a raise from now on wakes the wait.
  const AbortSource::Watch watch(abort, [this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  const auto aborted = [abort] { return abort != nullptr && abort->Raised(); };
  std::unique_lock lock(mutex_);
  if (closed) return {ControlStatus::kFailed, 0};
  if (aborted()) return {ControlStatus::kAborted, 0};
  const std::uint32_t id = next_request_++;
  std::vector<keyd::OutgoingReply> out;
  stage_.Handle(connection, keyd::Request(id, code, input, static_cast<std::uint32_t>(output.size())), out);
  Deliver(out);
  const ReplyKey mine{connection, id};
  changed_.wait(lock, [&] { return replies_.count(mine) != 0 || closed || aborted(); });
  if (replies_.count(mine) == 0) {
    // A wait still pending ends now; a key that already completed it is
    // taken, never lost.
    stage_.Handle(connection, keyd::Cancel(id), out);
    Deliver(out);
  }
  auto reply = replies_.extract(mine);
  if (reply.empty()) return {ControlStatus::kAborted, 0};
  const keyd::Message& message = reply.mapped();
  const ControlStatus status = StatusOf(message.status);
  if (status != ControlStatus::kCompleted) return {status, 0};
  const std::size_t n = std::min(output.size(), message.data.size());
  std::copy_n(message.data.begin(), n, output.begin());
  return {ControlStatus::kCompleted, n};
}

std::uint64_t HookFilter::KeysSeen() const {
  std::lock_guard lock(mutex_);
  return keys_seen_;
}

bool HookFilter::WaitForKeysSeen(std::uint64_t count, int timeout_ms) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return keys_seen_ >= count; });
}

ControlOpenResult DriverOrHookDevices::Open(std::string_view name, DeviceAccess access) {
  ControlOpenResult opened = drivers_.Open(name, access);
  if (opened.handle || name != kFilterDeviceName) return opened;
  // Only a missing driver is stood in for; one that is there but refuses
  // is the driver's answer.
  if (opened.error != ERROR_FILE_NOT_FOUND && opened.error != ERROR_PATH_NOT_FOUND) return opened;
  return hook_.Open(name, access);
}

}  // namespace kb::os::win
