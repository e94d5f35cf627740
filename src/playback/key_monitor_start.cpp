/*
 * Registers the engine as the monitor's key event client first, then opens the device, restarts
 * the monitor and sends the bound-key table.
 */
#include "playback/key_monitor_start.h"

namespace kb {

MonitorRegistration StartKeyMonitor(KeyEventMonitor& monitor, PlaybackEngine& engine,
                                    const KeyRecordStore& records) {
  MonitorRegistration registration = monitor.Register(&engine, &PlaybackEngine::OnKeyEvent);
  monitor.OpenDevice();
  monitor.Restart();
  monitor.SendBoundKeys(records);
  return registration;
}

}  // namespace kb
