#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "drivers/monitor_proxy.h"

namespace kb {

// The key event monitor's clients, newest first. One lock guards the list
// and is held while the clients are called, so a client never leaves the
// list while it is being called. Shared by the monitor and the
// registrations.
class MonitorClients {
 public:
  using Same = std::function<bool(HidUsbFilter::IMonitorProxy&)>;

  // Puts `client` at the front unless a client for which `same` holds is
  // on the list already; either way the listed client gains a holder.
  // Returns the listed client's id.
  std::uint64_t Add(std::unique_ptr<HidUsbFilter::IMonitorProxy> client, const Same& same);
  // Drops a holder of the client; the last one takes it off the list. An id
  // that is no longer listed is ignored.
  void Release(std::uint64_t id);
  // Takes the first client for which `same` holds off the list, whatever
  // its holders.
  void Remove(const Same& same);
  void Clear();
  std::size_t Count() const;
  // Hands the event to the clients, newest first, until one consumes it.
  void Deliver(std::uint16_t page, std::uint16_t usage, bool pressed);
  // Tells every client that the device went away.
  void DeliverLoss();

 private:
  struct Entry {
    std::uint64_t id;
    std::size_t holders;
    std::unique_ptr<HidUsbFilter::IMonitorProxy> client;
  };
  mutable std::mutex mutex_;  // the list lock
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 0;
};

// Keeps a client on a key event monitor's list for as long as it lives (or
// until Reset). Destroying or resetting it while the monitor thread calls
// the client waits for that call to end; afterwards the client is never
// called again, so its owner may go.
//
// Outliving the monitor is harmless: the registration refers to the list
// weakly, and once the monitor is gone resetting it does nothing.
// Registering the same owner and member twice gives two registrations of
// one client, which leaves the list with the last of them.
class [[nodiscard]] MonitorRegistration {
 public:
  MonitorRegistration() = default;
  ~MonitorRegistration() { Reset(); }
  MonitorRegistration(MonitorRegistration&& other) noexcept;
  MonitorRegistration& operator=(MonitorRegistration&& other) noexcept;
  MonitorRegistration(const MonitorRegistration&) = delete;
  MonitorRegistration& operator=(const MonitorRegistration&) = delete;

  // Unregisters now; afterwards the registration holds nothing.
  void Reset();

 private:
  friend class KeyEventMonitor;
  MonitorRegistration(std::weak_ptr<MonitorClients> clients, std::uint64_t id)
      : clients_(std::move(clients)), id_(id) {}

  std::weak_ptr<MonitorClients> clients_;
  std::uint64_t id_ = 0;
};

}  // namespace kb
