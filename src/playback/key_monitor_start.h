#pragma once
#include "drivers/key_event_monitor.h"
#include "drivers/monitor_registration.h"
#include "keys/key_record_store.h"
#include "playback/playback_engine.h"

namespace kb {

// The monitor start of the main window's initialisation: registers the
// engine's key event client, opens the filter driver's device, restarts the
// monitor and sends the table of bound keys from `records`. Without that
// table the driver passes the bound keys on to the system as well, and
// every one of them would act twice.
//
// The engine stays a client while the returned registration lives: keep it
// no longer than the engine (declare it after the engine, or reset it
// first). Works whether or not the keyboard itself is open; without the
// driver the monitor runs without a device and no event comes.
MonitorRegistration StartKeyMonitor(KeyEventMonitor& monitor, PlaybackEngine& engine,
                                    const KeyRecordStore& records);

}  // namespace kb
