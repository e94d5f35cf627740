#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "contracts/filter_protocol.h"
#include "drivers/monitor_proxy.h"
#include "drivers/monitor_registration.h"
#include "keys/key_record_store.h"
#include "platform/os/clock.h"
#include "platform/os/device_control.h"

namespace kb {

// The connection to the filter driver: three handles on its device (read,
// write, read+write); every request goes through the read+write one.
struct FilterDevice {
  std::shared_ptr<os::ControlHandle> readHandle;
  std::shared_ptr<os::ControlHandle> writeHandle;
  std::shared_ptr<os::ControlHandle> readWriteHandle;
};

// Table of bound keys for the given key codes, in order, at most 256.
std::vector<std::uint8_t> BuildBoundKeyTable(std::span<const KeyCode> codes);

// Waits for key events from the filter driver on a thread of its own and
// hands each to the registered clients, newest first, while holding the
// client list lock. Clients run on that thread and must not register,
// unregister, stop or restart from there. Without a client or without the
// device the thread blocks until one arrives or a stop comes; it never
// polls. Stop and Restart are each one operation, whichever threads call
// them.
//
// A device that goes away while open (its driver or service stopped, or
// dropped this program) is first reported to every client (OnDeviceLost),
// then opened again by the monitor thread, at growing
// intervals, and told again what it was last told: the resets, the table
// of bound keys and a capture under way. Without that, every assigned key
// would stay silent until the program restarted.
class KeyEventMonitor {
 public:
  explicit KeyEventMonitor(os::ControlDeviceSystem& devices, os::Clock& clock = os::SystemClock());
  ~KeyEventMonitor();
  KeyEventMonitor(const KeyEventMonitor&) = delete;
  KeyEventMonitor& operator=(const KeyEventMonitor&) = delete;

  void OpenDevice();
  void CloseDevice();
  bool DeviceOpen() const;

  // Adds a client at the front of the list (unless the same owner and
  // member are listed already); it stays listed while the returned
  // registration lives.
  template <class T>
  MonitorRegistration Register(T* owner, typename HidUsbFilter::MonitorProxy<T>::Member member);
  // Takes the client off the list now, whatever registrations it has.
  template <class T>
  void Unregister(T* owner, typename HidUsbFilter::MonitorProxy<T>::Member member);
  std::size_t ClientCount() const;

  void Stop();
  // Stops, resets the driver and starts the thread; false when no thread
  // could be started.
  bool Restart();
  bool Running() const;

  void SendCaptureRequest();
  // The table of bound keys from the store's records, in store order.
  void SendBoundKeys(const KeyRecordStore& records);
  void SendBoundKeys(std::span<const KeyCode> codes);
  void ClearBoundKeys();

 private:
  template <class T>
  static MonitorClients::Same SameClient(T* owner, typename HidUsbFilter::MonitorProxy<T>::Member member);
  void StopLocked();
  void Run(std::uint64_t generation);
  // Reopens the device lost in `lost_device` until it opens, the device is
  // opened or closed by a caller, or the thread is stopped.
  void ReopenLostDevice(std::uint64_t generation, std::uint64_t lost_device);
  bool TryReopen(std::uint64_t lost_device);
  static FilterDevice OpenHandles(os::ControlDeviceSystem& devices);
  static void CloseHandles(FilterDevice& device);
  // Sends a request that changes what the driver holds, and remembers it
  // for a reopened device.
  void Tell(std::uint32_t code, std::span<const std::uint8_t> input);
  // Issues one request on the read+write handle and waits for it; a
  // failed result without that handle.
  os::ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input,
                            std::span<std::uint8_t> output);
  std::shared_ptr<os::ControlHandle> CurrentHandle() const;
  std::pair<std::shared_ptr<os::ControlHandle>, std::uint64_t> CurrentDevice() const;

  os::ControlDeviceSystem& devices_;
  os::Clock& clock_;

  mutable std::mutex device_mutex_;  // guards device_, device_generation_
  FilterDevice device_;
  std::uint64_t device_generation_ = 0;  // counts every change of device_

  // What the driver was last told; a reopened device is told it again.
  // Held through each request that changes it and through the retelling,
  // so that neither overtakes the other. Taken before device_mutex_.
  std::mutex told_mutex_;
  std::vector<std::uint8_t> told_table_;
  bool told_capture_ = false;

  // Shared with the registrations, which may outlive the monitor.
  std::shared_ptr<MonitorClients> clients_ = std::make_shared<MonitorClients>();

  std::mutex control_mutex_;  // held through each whole Stop and Restart
  std::thread thread_;
  std::atomic<std::uint64_t> running_{0};  // generation meant to run, 0 for none
  os::AbortSource wait_abort_;  // the monitor thread's wait only; raised by Stop
  // Set by whatever an idle or pausing monitor thread waits for: a client,
  // the device opening or closing, a stop.
  os::WaitEvent wake_;
  std::uint64_t next_generation_ = 0;
};

template <class T>
MonitorRegistration KeyEventMonitor::Register(T* owner, typename HidUsbFilter::MonitorProxy<T>::Member member) {
  const std::uint64_t id = clients_->Add(std::make_unique<HidUsbFilter::MonitorProxy<T>>(owner, member),
                                         SameClient(owner, member));
  wake_.Set();  // an idle thread has a client now
  return MonitorRegistration(clients_, id);
}

template <class T>
void KeyEventMonitor::Unregister(T* owner, typename HidUsbFilter::MonitorProxy<T>::Member member) {
  clients_->Remove(SameClient(owner, member));
}

template <class T>
MonitorClients::Same KeyEventMonitor::SameClient(T* owner, typename HidUsbFilter::MonitorProxy<T>::Member member) {
  return [owner, member](HidUsbFilter::IMonitorProxy& client) {
    auto* proxy = dynamic_cast<HidUsbFilter::MonitorProxy<T>*>(&client);
    return proxy != nullptr && proxy->Same(owner, member);
  };
}

}  // namespace kb
