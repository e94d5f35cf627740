#pragma once
#include "drivers/vhidev.h"
#include "keys/key_record_store.h"
#include "playback/easy_thread.h"

namespace kb {

// One playback pass of `current` (guarded by the thread's worker lock)
// through the virtual keyboard: its events, with their delays (at least
// 1 ms), as many passes as its mode and count ask or until a stop or the
// loss of the virtual keyboard. Every event plays on the keyboard page.
// Afterwards the current record's code is 0 and every key the events press has been released, however the pass
// ended. With nothing to play it waits for the stop. Returns 0: the worker
// stays.
int PlaybackPass(IEasyThread& thread, KeyRecord& current, VHidev& keyboard);

}  // namespace kb
