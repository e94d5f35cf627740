#pragma once
// The filter driver's control device in user mode: a low-level keyboard
// hook on a thread of its own answers the requests of "\\.\vhidflt" with the
// filter stage that the companion service uses, so the engine runs the same
// on a machine without kernel drivers. The hook procedure only asks the
// stage (under a lock nothing holds for long) and hands the replies on; it
// never waits, since the system drops a hook that answers late.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/device_control.h"
#include "contracts/filter_stage.h"
#include "platform/os/windows/win_key_usage.h"

namespace kb::os::win {

class HookFilter final : public ControlDeviceSystem {
 public:
  HookFilter();
  ~HookFilter() override;
  HookFilter(const HookFilter&) = delete;
  HookFilter& operator=(const HookFilter&) = delete;

  // Opens a handle on the filter; the hook is set with the first open
  // handle and taken away with the last. Fails (with the system's error)
  // for other names or when the hook cannot be set.
  ControlOpenResult Open(std::string_view name, DeviceAccess access) override;

  // The hook's decision for one key change (true: it goes on to the
  // desktop). Exposed for the hook procedure and for tests.
  bool OnKey(HidKey key, bool pressed);

  // Key changes the hook has decided on so far, and a wait (the limit only
  // turns a hang into a failure) until at least `count` were.
  std::uint64_t KeysSeen() const;
  bool WaitForKeysSeen(std::uint64_t count, int timeout_ms) const;
  bool Hooked() const;

 private:
  class Handle;
  using ReplyKey = std::pair<keyd::ConnectionId, std::uint32_t>;

  void Deliver(std::vector<keyd::OutgoingReply>& out);
  bool StartHook(std::uint32_t& error);
  void StopHook();
  void Leave(keyd::ConnectionId connection);
  ControlResult Request(keyd::ConnectionId connection, const bool& closed, std::uint32_t code,
                        std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                        AbortSource* abort);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  keyd::FilterStage stage_;
  std::map<ReplyKey, keyd::Message> replies_;
  std::set<std::uint32_t> keys_down_;  // page << 16 | usage, as the hook saw them
  keyd::ConnectionId next_connection_ = 1;
  std::uint32_t next_request_ = 1;
  std::uint64_t keys_seen_ = 0;
  std::size_t open_handles_ = 0;

  std::mutex hook_mutex_;  // serialises setting and taking away the hook
  std::thread hook_thread_;
  std::uint32_t hook_thread_id_ = 0;
};

// The machine's control devices: the kernel driver's device when it opens,
// and the user-mode filter in place of "\\.\vhidflt" when it does not.
class DriverOrHookDevices final : public ControlDeviceSystem {
 public:
  DriverOrHookDevices(ControlDeviceSystem& drivers, HookFilter& hook) : drivers_(drivers), hook_(hook) {}
  ControlOpenResult Open(std::string_view name, DeviceAccess access) override;

 private:
  ControlDeviceSystem& drivers_;
  HookFilter& hook_;
};

}  // namespace kb::os::win
