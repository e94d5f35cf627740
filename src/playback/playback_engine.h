#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "drivers/vhidev.h"
#include "keys/key_record_store.h"
#include "platform/os/clock.h"
#include "playback/easy_thread.h"

namespace kb {

// Makes assigned keys work: each key event from the monitor is looked up in
// the key record store; a DirectKey record forwards its key through the
// virtual keyboard at once, any other playing record becomes the current
// record and the worker plays it.
//
// No key it presses stays down: playback releases what its events pressed
// however it ends, and a forwarded key is released with the assigned key
// even when the record changed in between, and at Stop and destruction.
class PlaybackEngine {
 public:
  PlaybackEngine(const KeyRecordStore& store, VHidev& keyboard, os::Clock& clock = os::SystemClock(),
                 WorkerLauncher& launcher = DefaultWorkerLauncher());
  ~PlaybackEngine();
  PlaybackEngine(const PlaybackEngine&) = delete;
  PlaybackEngine& operator=(const PlaybackEngine&) = delete;

  // The key event monitor's client; runs on the monitor thread. Always 0:
  // older clients see the event too.
  int OnKeyEvent(std::uint16_t page, std::uint16_t usage, bool pressed);

  // Ends playback and releases every forwarded key (factory reset,
  // teardown).
  void Stop();
  // The monitor lost the filter: the releases of keys held now will not
  // come, so playback ends and forwarded keys go up (runs on the monitor
  // thread).
  void OnFilterLost() { Stop(); }
  // Ends playback (what the record pressed goes up) and runs `change`, the
  // store's records replaced by another set's, before the next key event is
  // looked at: no record of the old set starts after it. Keys forwarded for
  // assigned keys still held stay down and go up with their own keys, as
  // the old set had them.
  void StopAndChange(const std::function<void()>& change);
  // Releases the keys forwarded for assigned keys that are still held; for
  // when their releases will not come here (another client takes the events).
  void ReleaseForwardedKeys();

  // Whether the current record still has passes to play.
  bool Playing();
  KeyRecord CurrentRecord();
  EasyThread& Thread() { return thread_; }

 private:
  int Pass(IEasyThread& thread);
  // Ends the worker; afterwards nothing is current, however the pass ended.
  void StopPlayback();
  void Forward(KeyCode key, const std::vector<KeyCode>& targets, bool pressed);

  const KeyRecordStore& store_;
  VHidev& keyboard_;
  // Serialises the key event handler with Stop from another thread: a stop
  // that fell between a press's start of the worker and its own clearing of
  // the current record would leave a playing worker that looks idle. The
  // worker never takes it.
  std::mutex control_lock_;
  // The current record, attached to the worker as its parameter and reached
  // through it; guarded by the worker lock.
  KeyRecord current_;
  std::mutex forwarded_lock_;
  std::map<KeyCode, std::set<KeyCode>> forwarded_;  // assigned key -> keys it holds down
  EasyThread thread_;  // last: its worker stops before the rest goes
};

}  // namespace kb
