#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "contracts/filter_protocol.h"
#include "platform/os/device_control.h"

namespace kb::os::sim {

// A key change as the keyboard reported it.
struct SimKeyChange {
  std::uint8_t page = 0;
  std::uint16_t usage = 0;
  bool pressed = false;
  friend bool operator==(const SimKeyChange&, const SimKeyChange&) = default;
};

// A request other than a wait, as the driver received it.
struct SimFilterRequest {
  std::uint32_t code = 0;
  std::vector<std::uint8_t> input;
};

// The HID filter driver on the keyboard's stack, simulated. Behaviour:
// - every key change is reported: it completes the oldest pending wait
//   request with a KeyEventRecord, or queues until a wait arrives (none is
//   lost, order is kept);
// - a change is reported with its key when the key is bound or a capture is
//   on (a release as its press was), any other only as "a key changed"
//   (KeyEventRecord::Anonymous); NameEveryKey makes it name every key, as
//   the kernel driver does;
// - a press of a key in the table of bound keys (matched on usage low byte
//   and page low byte) is kept from the operating system;
// - after a capture request every press is kept from the operating system
//   until the next reset request (either of the two);
// - a release goes where its press went;
// - what is not kept is recorded as having reached the operating system.
// It is also the control-device system through which the driver is opened.
// Thread-safe.
class SimFilterDriver final : public ControlDeviceSystem {
 public:
  SimFilterDriver();
  ~SimFilterDriver() override;

  ControlOpenResult Open(std::string_view name, DeviceAccess access) override;

  // The keyboard reports a key change. True when it goes on to the
  // operating system, false when the driver keeps it (a bound key, a press
  // while capturing, or the release of a kept press).
  bool InjectKey(std::uint8_t page, std::uint16_t usage, bool pressed);

  // Fault injection.
  // Absent: opens fail, open handles end every request with kGone, and the
  // driver forgets its table, capture and queue.
  void SetPresent(bool present);
  void SetRequestsFail(bool fail);
  // Every change reported with its key, bound or not (the kernel driver's
  // way); off at start.
  void NameEveryKey(bool name);
  // Held, requests other than waits stay pending until let go (then they
  // are served) or aborted.
  void HoldRequests(bool hold);

  // State.
  std::vector<KeyCode> BoundKeys() const;  // page << 16 | usage, table order
  std::vector<std::uint8_t> LastBoundTable() const;
  bool Capturing() const;
  std::vector<SimKeyChange> ReachedSystem() const;
  std::vector<SimFilterRequest> Requests() const;  // every request but waits
  std::size_t WaitRequestCount() const;            // wait requests issued so far
  std::size_t PendingRequestCount() const;         // requests waiting right now
  std::size_t QueuedEventCount() const;            // events no wait has taken yet
  std::size_t DeliveredEventCount() const;
  std::size_t OpenHandleCount() const;

  // Blocks until a wait request is pending (true) or `timeout` passes.
  bool WaitForPendingWait(std::chrono::milliseconds timeout) const;
  // Blocks until `count` events were handed out, or `timeout` passes.
  bool WaitForDelivered(std::size_t count, std::chrono::milliseconds timeout) const;
  // Blocks until `count` requests are held, or `timeout` passes.
  bool WaitForHeldRequests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  class Handle;
  friend class Handle;
  ControlResult Serve(Handle& handle, std::uint32_t code, std::span<const std::uint8_t> input,
                      std::span<std::uint8_t> output, AbortSource* abort);
  ControlResult ServeWait(std::unique_lock<std::mutex>& lock, Handle& handle,
                          std::span<std::uint8_t> output, AbortSource* abort);
  bool KeptFromSystem(const SimKeyChange& change) const;
  bool Named(const SimKeyChange& change) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool present_ = true;
  bool requests_fail_ = false;
  bool hold_ = false;
  std::size_t held_ = 0;
  bool capturing_ = false;
  std::vector<std::uint8_t> table_;
  std::deque<KeyEventRecord> queue_;
  std::vector<SimKeyChange> reached_;
  std::set<std::uint32_t> down_in_system_, kept_down_;  // page << 16 | usage
  std::set<std::uint32_t> named_down_;                  // reported with the key when pressed
  bool names_every_key_ = false;
  std::vector<SimFilterRequest> requests_;
  std::size_t waits_ = 0;
  std::size_t pending_ = 0;
  std::size_t pending_waits_ = 0;
  std::size_t delivered_ = 0;
  std::size_t open_handles_ = 0;
  std::uint64_t present_generation_ = 1;
};

}  // namespace kb::os::sim
