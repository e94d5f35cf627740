/*
 * Simulates the filter driver behind a control device. Each Open hands out a Handle that carries
 * the load generation current at that moment, and the driver serves every request through it under
 * one mutex. Key changes enter through InjectKey, which decides whether each change reaches the
 * system and queues a record for a wait request to take. Everything that blocks (wait requests,
 * held requests and the test's WaitFor helpers) sleeps on the single condition variable changed_,
 * so each state change notifies it. Unloading moves the generation on, and from then on older
 * handles answer kGone.
 */
#include "platform/os/sim/sim_filter_driver.h"

#include <algorithm>
#include <cstring>

namespace kb::os::sim {

class SimFilterDriver::Handle final : public ControlHandle {
 public:
  Handle(SimFilterDriver& driver, std::uint64_t generation) : driver_(driver), generation_(generation) {}
  // Only destruction lowers the open count. Close merely marks the handle so that its blocked
  // requests end.
  ~Handle() override {
    std::lock_guard lock(driver_.mutex_);
    closed_ = true;
    --driver_.open_handles_;
    driver_.changed_.notify_all();
  }

  ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output, AbortSource* abort) override {
    // When the abort is raised, the watch notifies under the mutex. A wait whose predicate checks
    // Raised therefore cannot miss the abort between testing the predicate and going to sleep.
    const AbortSource::Watch watch(abort, [this] {
      std::lock_guard lock(driver_.mutex_);
      driver_.changed_.notify_all();
    });
    return driver_.Serve(*this, code, input, output, abort);
  }
  void Close() override {
    std::lock_guard lock(driver_.mutex_);
    closed_ = true;
    driver_.changed_.notify_all();
  }

  // Guarded by the driver's mutex.
  bool Closed() const { return closed_; }
  // A handle from before an unload stays dead even after the driver is present again, because the
  // generation has moved on.
  bool Alive() const { return driver_.present_ && generation_ == driver_.present_generation_; }

 private:
  SimFilterDriver& driver_;
  std::uint64_t generation_;
  bool closed_ = false;
};

namespace {
bool Raised(const AbortSource* abort) { return abort != nullptr && abort->Raised(); }
}  // namespace

SimFilterDriver::SimFilterDriver() : table_(kBoundKeyTableBytes, 0) {}
SimFilterDriver::~SimFilterDriver() = default;

ControlOpenResult SimFilterDriver::Open(std::string_view name, DeviceAccess /*access*/) {
  std::lock_guard lock(mutex_);
  if (!present_ || name != kFilterDeviceName) return {nullptr, 2};  // file not found
  ++open_handles_;
  return {std::make_unique<Handle>(*this, present_generation_), 0};
}

bool SimFilterDriver::InjectKey(std::uint8_t page, std::uint16_t usage, bool pressed) {
  std::lock_guard lock(mutex_);
  const SimKeyChange change{page, usage, pressed};
  // A release goes where its press went, whatever changed in between, so
  // that no key is left down in the system; one whose press was never seen
  // reaches the system, where a stray release is harmless.
  const std::uint32_t key = (static_cast<std::uint32_t>(page) << 16) | usage;
  // Keys are packed as page << 16 | usage; for example, page 0x07 with usage 0x04 gives
  // 0x00070004.
  bool reaches = false;
  bool named = false;
  if (pressed) {
    // A repeated press moves the key into the set that matches the current binding, so the key is
    // never in both sets.
    reaches = !KeptFromSystem(change);
    (reaches ? kept_down_ : down_in_system_).erase(key);
    (reaches ? down_in_system_ : kept_down_).insert(key);
    named = Named(change);
    if (named) named_down_.insert(key);
    else named_down_.erase(key);
  } else {
    // A release with no tracked press is named according to the present binding.
    const bool seen = kept_down_.count(key) != 0 || down_in_system_.count(key) != 0;
    // A release reaches the system unless its press was kept, whatever the binding is now.
    reaches = kept_down_.erase(key) == 0;
    down_in_system_.erase(key);
    // Named as its press was, so that a key held for playback is told
    // released even after it was unbound.
    named = named_down_.erase(key) != 0 || names_every_key_ || (!seen && Named(change));
  }
  if (reaches) reached_.push_back(change);
  queue_.push_back(named ? KeyEventRecord{usage, page, pressed} : KeyEventRecord::Anonymous(pressed));
  changed_.notify_all();
  return reaches;
}

bool SimFilterDriver::Named(const SimKeyChange& change) const {
  return names_every_key_ || KeptFromSystem(change);
}

bool SimFilterDriver::KeptFromSystem(const SimKeyChange& change) const {
  // A capture keeps every change passed in. InjectKey asks this only for presses and for releases
  // whose press it did not see.
  if (capturing_) return true;
  // Each entry is BoundKeyEntry::kSize bytes: usage low byte at 0, page at 2, flags at 3. Zero
  // flags mark an empty slot, and trailing bytes too few for a whole entry are skipped. Only the
  // usage's low byte is compared, so usage 0x0104 matches an entry for 0x04.
  for (std::size_t at = 0; at + BoundKeyEntry::kSize <= table_.size(); at += BoundKeyEntry::kSize) {
    const std::uint8_t flags = table_[at + 3];
    if (flags == 0) continue;
    if (table_[at] == (change.usage & 0xFF) && table_[at + 2] == change.page) return true;
  }
  return false;
}

ControlResult SimFilterDriver::Serve(Handle& handle, std::uint32_t code,
                                     std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                     AbortSource* abort) {
  std::unique_lock lock(mutex_);
  // Checks run in this order: a dead handle gives kGone even when it is closed or failing, and a
  // raised abort is looked at only after both.
  if (!handle.Alive()) return {ControlStatus::kGone, 0};
  if (handle.Closed() || requests_fail_) return {ControlStatus::kFailed, 0};
  if (Raised(abort)) return {ControlStatus::kAborted, 0};
  // Wait requests are served even while other requests are held.
  if (code == IOCTL_WAIT_KEY_EVENT) return ServeWait(lock, handle, output, abort);
  if (hold_) {
    // pending_ and held_ let a test see that the request is parked; both drop again however the
    // wait ends.
    ++pending_;
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_ || Raised(abort) || handle.Closed() || !handle.Alive(); });
    --pending_;
    --held_;
    changed_.notify_all();
    if (!handle.Alive()) return {ControlStatus::kGone, 0};
    if (hold_) return {ControlStatus::kAborted, 0};  // cancelled before the driver took it
  }
  // Only requests the driver took are recorded, including those that then fail on size or code.
  requests_.push_back({code, std::vector<std::uint8_t>(input.begin(), input.end())});
  switch (code) {
    case IOCTL_SET_BOUND_KEYS:
      if (input.size() > kBoundKeyTableBytes) return {ControlStatus::kFailed, 0};
      // The table is zeroed first, so an input shorter than the last one clears the entries beyond
      // it.
      std::fill(table_.begin(), table_.end(), 0);
      std::copy(input.begin(), input.end(), table_.begin());
      return {ControlStatus::kCompleted, 0};
    case IOCTL_RESET_FIRST:
    case IOCTL_RESET_SECOND:
      capturing_ = false;
      return {ControlStatus::kCompleted, 0};
    case IOCTL_CAPTURE_REQUEST:
      // At least four input bytes are needed, but their content is not read.
      if (input.size() < 4) return {ControlStatus::kFailed, 0};
      capturing_ = true;
      return {ControlStatus::kCompleted, 0};
    default:
      return {ControlStatus::kFailed, 0};
  }
}

ControlResult SimFilterDriver::ServeWait(std::unique_lock<std::mutex>& lock, Handle& handle,
                                         std::span<std::uint8_t> output, AbortSource* abort) {
  // A buffer too small for one record fails before the wait is counted.
  if (output.size() < KeyEventRecord::kSize) return {ControlStatus::kFailed, 0};
  // waits_ counts every wait that got this far, including those later aborted.
  ++waits_;
  ++pending_;
  ++pending_waits_;
  changed_.notify_all();
  // Any queued event ends the wait, even on a closed handle or with a raised abort.
  changed_.wait(lock, [&] { return !queue_.empty() || Raised(abort) || handle.Closed() || !handle.Alive(); });
  --pending_;
  --pending_waits_;
  changed_.notify_all();
  // A dead handle wins over a queued event, which then stays in the queue for another wait.
  if (!handle.Alive()) return {ControlStatus::kGone, 0};
  if (queue_.empty()) return {ControlStatus::kAborted, 0};  // cancelled; nothing taken
  const auto bytes = queue_.front().ToBytes();
  queue_.pop_front();
  ++delivered_;
  std::memcpy(output.data(), bytes.data(), bytes.size());
  return {ControlStatus::kCompleted, bytes.size()};
}

void SimFilterDriver::SetPresent(bool present) {
  std::lock_guard lock(mutex_);
  // Only the step from present to absent clears state. reached_, requests_ and the key-down sets
  // survive it, so releases still go where their presses went.
  if (present_ && !present) {
    // Unloaded: the handles die, and a driver loaded again starts empty.
    ++present_generation_;
    std::fill(table_.begin(), table_.end(), 0);
    capturing_ = false;
    queue_.clear();
    named_down_.clear();
  }
  present_ = present;
  // Wakes blocked requests so that they see the handle dead and return kGone.
  changed_.notify_all();
}

void SimFilterDriver::NameEveryKey(bool name) {
  std::lock_guard lock(mutex_);
  names_every_key_ = name;
}

void SimFilterDriver::HoldRequests(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
  changed_.notify_all();
}

// Checked only when a request starts, so requests already held do not fail because of it.
void SimFilterDriver::SetRequestsFail(bool fail) {
  std::lock_guard lock(mutex_);
  requests_fail_ = fail;
}

std::vector<KeyCode> SimFilterDriver::BoundKeys() const {
  std::lock_guard lock(mutex_);
  std::vector<KeyCode> keys;
  for (std::size_t at = 0; at + BoundKeyEntry::kSize <= table_.size(); at += BoundKeyEntry::kSize) {
    if (table_[at + 3] == 0) continue;
    // The usage is rebuilt little-endian from bytes 0 and 1, and the page is taken from byte 2.
    keys.push_back(MakeKeyCode(table_[at + 2], static_cast<std::uint16_t>(table_[at] | (table_[at + 1] << 8))));
  }
  return keys;
}

std::vector<std::uint8_t> SimFilterDriver::LastBoundTable() const {
  std::lock_guard lock(mutex_);
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
    // Returns the input exactly as sent, even one rejected as too large; the result is empty when
    // no table was ever sent.
    if (it->code == IOCTL_SET_BOUND_KEYS) return it->input;
  }
  return {};
}

bool SimFilterDriver::Capturing() const {
  std::lock_guard lock(mutex_);
  return capturing_;
}

std::vector<SimKeyChange> SimFilterDriver::ReachedSystem() const {
  std::lock_guard lock(mutex_);
  return reached_;
}

std::vector<SimFilterRequest> SimFilterDriver::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t SimFilterDriver::WaitRequestCount() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

std::size_t SimFilterDriver::PendingRequestCount() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

std::size_t SimFilterDriver::QueuedEventCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t SimFilterDriver::DeliveredEventCount() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

std::size_t SimFilterDriver::OpenHandleCount() const {
  std::lock_guard lock(mutex_);
  return open_handles_;
}

// All three helpers return false when the timeout passes first.
bool SimFilterDriver::WaitForPendingWait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return pending_waits_ > 0; });
}

bool SimFilterDriver::WaitForDelivered(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return delivered_ >= count; });
}

bool SimFilterDriver::WaitForHeldRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_ >= count; });
}

}  // namespace kb::os::sim
