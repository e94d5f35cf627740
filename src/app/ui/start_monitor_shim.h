#pragma once
// The key monitor's start-up sequence for the main window, with the engine's
// registration held as an object that unregisters when dropped. The engine
// library is to offer the same pair (playback/key_monitor_start.h); this file
// is then replaced by an include of it.
#include <utility>

#include "drivers/key_event_monitor.h"
#include "keys/key_record_store.h"
#include "playback/playback_engine.h"

namespace kb {

class [[nodiscard]] MonitorRegistration {
 public:
  MonitorRegistration() = default;
  MonitorRegistration(KeyEventMonitor& monitor, PlaybackEngine& engine)
      : monitor_(&monitor), engine_(&engine) {}
  MonitorRegistration(MonitorRegistration&& other) noexcept
      : monitor_(std::exchange(other.monitor_, nullptr)), engine_(std::exchange(other.engine_, nullptr)) {}
  MonitorRegistration& operator=(MonitorRegistration&& other) noexcept {
    if (this != &other) {
      Reset();
      monitor_ = std::exchange(other.monitor_, nullptr);
      engine_ = std::exchange(other.engine_, nullptr);
    }
    return *this;
  }
  MonitorRegistration(const MonitorRegistration&) = delete;
  MonitorRegistration& operator=(const MonitorRegistration&) = delete;
  ~MonitorRegistration() { Reset(); }

 private:
  void Reset() {
    if (monitor_ != nullptr) monitor_->Unregister(engine_, &PlaybackEngine::OnKeyEvent);
    monitor_ = nullptr;
    engine_ = nullptr;
  }
  KeyEventMonitor* monitor_ = nullptr;
  PlaybackEngine* engine_ = nullptr;
};

// Registers the engine as a client, opens the filter driver, restarts the
// monitor thread and sends the table of bound keys.
inline MonitorRegistration StartKeyMonitor(KeyEventMonitor& monitor, PlaybackEngine& engine,
                                           const KeyRecordStore& records) {
  monitor.Register(&engine, &PlaybackEngine::OnKeyEvent);
  MonitorRegistration registration(monitor, engine);
  monitor.OpenDevice();
  monitor.Restart();
  monitor.SendBoundKeys(records);
  return registration;
}

}  // namespace kb
