#include "drivers/key_event_monitor.h"

#include <algorithm>
#include <system_error>

namespace kb {

namespace {
// After a wait request that failed or was cancelled: the driver may be
// going away or back, so it is asked again, not at once.
constexpr auto kRetryPause = std::chrono::milliseconds(10);
constexpr auto kFirstReopenPause = std::chrono::milliseconds(250);
constexpr auto kLastReopenPause = std::chrono::milliseconds(8000);
using CurrentDevicePair = std::pair<std::shared_ptr<os::ControlHandle>, std::uint64_t>;
}  // namespace

std::vector<std::uint8_t> BuildBoundKeyTable(std::span<const KeyCode> codes) {
  std::vector<std::uint8_t> table(kBoundKeyTableBytes, 0);
  const std::size_t count = std::min(codes.size(), kMaxBoundKeys);
  for (std::size_t i = 0; i < count; ++i) {
    const auto bytes = BoundKeyEntry::FromKeyCode(codes[i]).ToBytes();
    std::copy(bytes.begin(), bytes.end(), table.begin() + static_cast<std::ptrdiff_t>(i * BoundKeyEntry::kSize));
  }
  return table;
}

KeyEventMonitor::KeyEventMonitor(os::ControlDeviceSystem& devices, os::Clock& clock)
    : devices_(devices), clock_(clock) {}

KeyEventMonitor::~KeyEventMonitor() {
  Stop();
  ClearBoundKeys();
  clients_->Clear();
  CloseDevice();
}

FilterDevice KeyEventMonitor::OpenHandles(os::ControlDeviceSystem& devices) {
  auto open = [&](os::DeviceAccess access) -> std::shared_ptr<os::ControlHandle> {
    return devices.Open(kFilterDeviceName, access).handle;
  };
  FilterDevice device;
  device.readHandle = open(os::DeviceAccess::kRead);
  device.writeHandle = open(os::DeviceAccess::kWrite);
  device.readWriteHandle = open(os::DeviceAccess::kReadWrite);
  return device;
}

void KeyEventMonitor::CloseHandles(FilterDevice& device) {
  // Whoever still holds a handle (a request in flight) is woken; the handle
  // goes when the last holder lets go.
  for (auto* handle : {&device.readHandle, &device.writeHandle, &device.readWriteHandle}) {
    if (*handle) (*handle)->Close();
    handle->reset();
  }
}

void KeyEventMonitor::OpenDevice() {
  CloseDevice();
  FilterDevice opened = OpenHandles(devices_);
  {
    std::lock_guard lock(device_mutex_);
    device_ = std::move(opened);
    ++device_generation_;
  }
  wake_.Set();
}

void KeyEventMonitor::CloseDevice() {
  FilterDevice closing;
  {
    std::lock_guard lock(device_mutex_);
    std::swap(closing, device_);
    ++device_generation_;
  }
  CloseHandles(closing);
  wake_.Set();
}

bool KeyEventMonitor::DeviceOpen() const {
  std::lock_guard lock(device_mutex_);
  return device_.readWriteHandle != nullptr;
}

std::size_t KeyEventMonitor::ClientCount() const { return clients_->Count(); }

void KeyEventMonitor::Stop() {
  std::lock_guard lock(control_mutex_);
  StopLocked();
}

void KeyEventMonitor::StopLocked() {
  if (!thread_.joinable()) return;
  running_.store(0);
  // Only the monitor's own wait: a request of another thread on the same
  // handle goes on to its completion.
  wait_abort_.Raise();
  wake_.Set();
  // A client that stops the monitor from its own call anyway: the thread
  // cannot wait for itself; it ends at its next test.
  if (thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}

bool KeyEventMonitor::Restart() {
  // One operation from the stop to the start: a second Restart waits here
  // rather than joining the thread this one starts.
  std::lock_guard lock(control_mutex_);
  StopLocked();
  Tell(IOCTL_RESET_FIRST, {});
  Tell(IOCTL_RESET_SECOND, {});
  // Restarted from a client's call on the monitor thread: that thread is
  // still ending, and no second one may start beside it.
  if (thread_.joinable()) return false;
  wait_abort_.Clear();  // no thread runs, so no stop can be lost
  const std::uint64_t generation = ++next_generation_;
  running_.store(generation);  // before the thread runs, so it never sees itself stopped
  try {
    thread_ = std::thread([this, generation] { Run(generation); });
  } catch (const std::system_error&) {
    running_.store(0);
    return false;
  }
  return true;
}

bool KeyEventMonitor::Running() const { return running_.load() != 0; }

std::shared_ptr<os::ControlHandle> KeyEventMonitor::CurrentHandle() const { return CurrentDevice().first; }

std::pair<std::shared_ptr<os::ControlHandle>, std::uint64_t> KeyEventMonitor::CurrentDevice() const {
  std::lock_guard lock(device_mutex_);
  return {device_.readWriteHandle, device_generation_};
}

os::ControlResult KeyEventMonitor::Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                           std::span<std::uint8_t> output) {
  auto handle = CurrentHandle();
  if (!handle) return {};
  return handle->Control(code, input, output, nullptr);
}

void KeyEventMonitor::Run(std::uint64_t generation) {
  while (running_.load() == generation) {
    // Cleared before the tests below: whatever changes after them sets it
    // again, and the waits return at once.
    wake_.Reset();
    if (running_.load() != generation) break;
    auto [handle, device] = clients_->Count() != 0 ? CurrentDevice() : CurrentDevicePair{};
    if (!handle) {
      // Nothing to wait for until a client registers, the device opens or
      // a stop comes.
      clock_.WaitFor(wake_, os::Clock::kForever);
      continue;
    }
    // A stop after the loop's test has raised the abort, which stays raised
    // until the next Restart: the wait returns at once.
    std::array<std::uint8_t, KeyEventRecord::kSize> out{};
    const os::ControlResult result = handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, &wait_abort_);
    handle.reset();
    if (result.status == os::ControlStatus::kCompleted && result.bytes_returned >= out.size()) {
      const KeyEventRecord event = KeyEventRecord::FromBytes(out);
      clients_->Deliver(event.page, event.usage, event.pressed);
      continue;
    }
    if (result.status == os::ControlStatus::kGone) {
      // Releases of keys held now will not come: what the clients play for
      // them ends before the device is looked for again.
      clients_->DeliverLoss();
      ReopenLostDevice(generation, device);
      continue;
    }
    clock_.WaitFor(wake_, kRetryPause);
  }
}

void KeyEventMonitor::ReopenLostDevice(std::uint64_t generation, std::uint64_t lost_device) {
  // A service being restarted needs a moment; one that keeps refusing
  // (another user's session holds the seat) is asked seldom.
  auto pause = kFirstReopenPause;
  while (running_.load() == generation) {
    wake_.Reset();
    if (running_.load() != generation || CurrentDevice().second != lost_device) return;
    clock_.WaitFor(wake_, pause);
    if (running_.load() != generation || TryReopen(lost_device)) return;
    pause = std::min(pause * 2, kLastReopenPause);
  }
}

bool KeyEventMonitor::TryReopen(std::uint64_t lost_device) {
  FilterDevice fresh = OpenHandles(devices_);
  if (!fresh.readWriteHandle) {
    CloseHandles(fresh);
    return false;
  }
  std::lock_guard told(told_mutex_);
  const std::shared_ptr<os::ControlHandle> handle = fresh.readWriteHandle;
  bool installed = false;
  {
    std::lock_guard lock(device_mutex_);
    // A caller who opened or closed the device meanwhile decided: theirs
    // stands, and the fresh handles go.
    if (device_generation_ == lost_device) {
      std::swap(device_, fresh);  // fresh now holds the lost handles
      ++device_generation_;
      installed = true;
    }
  }
  CloseHandles(fresh);
  if (!installed) return true;
  // A stop cuts the retelling short; the next Restart resets anyway.
  handle->Control(IOCTL_RESET_FIRST, {}, {}, &wait_abort_);
  handle->Control(IOCTL_RESET_SECOND, {}, {}, &wait_abort_);
  if (!told_table_.empty()) handle->Control(IOCTL_SET_BOUND_KEYS, told_table_, {}, &wait_abort_);
  if (told_capture_) {
    const std::array<std::uint8_t, 4> zero{};
    handle->Control(IOCTL_CAPTURE_REQUEST, zero, {}, &wait_abort_);
  }
  return true;
}

void KeyEventMonitor::Tell(std::uint32_t code, std::span<const std::uint8_t> input) {
  std::lock_guard told(told_mutex_);
  switch (code) {
    case IOCTL_SET_BOUND_KEYS: told_table_.assign(input.begin(), input.end()); break;
    case IOCTL_CAPTURE_REQUEST: told_capture_ = true; break;
    default: told_capture_ = false; break;  // either reset ends a capture
  }
  Control(code, input, {});
}

void KeyEventMonitor::SendCaptureRequest() {
  const std::array<std::uint8_t, 4> zero{};
  Tell(IOCTL_CAPTURE_REQUEST, zero);
}

void KeyEventMonitor::SendBoundKeys(const KeyRecordStore& records) {
  std::vector<KeyCode> codes;
  records.ForEach([&](const KeyRecord& record) {
    codes.push_back(record.code);
    return codes.size() < kMaxBoundKeys;
  });
  SendBoundKeys(codes);
}

void KeyEventMonitor::SendBoundKeys(std::span<const KeyCode> codes) {
  const auto table = BuildBoundKeyTable(codes);
  Tell(IOCTL_SET_BOUND_KEYS, table);
}

void KeyEventMonitor::ClearBoundKeys() {
  const std::vector<std::uint8_t> zero(kBoundKeyClearBytes, 0);
  Tell(IOCTL_SET_BOUND_KEYS, zero);
}

}  // namespace kb
