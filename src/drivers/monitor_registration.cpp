/*
 * Keeps the key event monitor's list of clients and the registrations that hold places on it. Add
 * reuses a listed client that matches and counts holders, Release drops one holder and removes the
 * entry at zero, and Remove and Clear drop entries outright. Deliver and DeliverLoss call the
 * clients under the same lock, so a Release waits for a call under way. A registration reaches the
 * list through a weak pointer and releases its id on Reset, destruction or move-assignment.
 */
#include "drivers/monitor_registration.h"

#include <algorithm>
#include <utility>

namespace kb {

std::uint64_t MonitorClients::Add(std::unique_ptr<HidUsbFilter::IMonitorProxy> client, const Same& same) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_) {
    if (same(*entry.client)) {
      ++entry.holders;
      return entry.id;
    }
  }
  // Ids start at 1, so an id of 0 marks a registration that holds nothing.
  const std::uint64_t id = ++next_id_;
  entries_.insert(entries_.begin(), Entry{id, 1, std::move(client)});
  return id;
}

void MonitorClients::Release(std::uint64_t id) {
  // Declared before the lock guard, so the leaving client is destroyed after the lock is released.
  std::unique_ptr<HidUsbFilter::IMonitorProxy> leaving;
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
  // With two holders, the first Release leaves one and returns; the second takes the entry off the
  // list.
  if (it == entries_.end() || --it->holders > 0) return;
  leaving = std::move(it->client);
  entries_.erase(it);
}

void MonitorClients::Remove(const Same& same) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return same(*e.client); });
  if (it != entries_.end()) entries_.erase(it);
}

void MonitorClients::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t MonitorClients::Count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void MonitorClients::Deliver(std::uint16_t page, std::uint16_t usage, bool pressed) {
  std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.client->OnKeyEvent(page, usage, pressed) != 0) break;
  }
}

void MonitorClients::DeliverLoss() {
  std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_) entry.client->OnDeviceLost();
}

MonitorRegistration::MonitorRegistration(MonitorRegistration&& other) noexcept
    : clients_(std::move(other.clients_)), id_(std::exchange(other.id_, 0)) {}

MonitorRegistration& MonitorRegistration::operator=(MonitorRegistration&& other) noexcept {
  if (this != &other) {
    Reset();
    clients_ = std::move(other.clients_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void MonitorRegistration::Reset() {
  if (id_ == 0) return;
  // Once the list is gone, there is nothing to release.
  if (auto clients = clients_.lock()) clients->Release(id_);
  clients_.reset();
  id_ = 0;
}

}  // namespace kb
