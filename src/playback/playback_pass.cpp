#include "playback/playback_pass.h"

#include <algorithm>

#include "playback/playback_decision.h"

namespace kb {

namespace {
constexpr std::uint32_t kMinDelayMs = 1;

std::uint16_t KeyboardUsage(KeyCode code) { return static_cast<std::uint16_t>(code & 0xFF); }

// Plays the events once; false when a stop or the loss of the virtual
// keyboard (counted from `losses`) cut it short.
bool PlayOnce(IEasyThread& thread, const std::vector<MacroEvent>& events, VHidev& keyboard, std::uint64_t losses) {
  for (const MacroEvent& event : events) {
    if (thread.IsStopRequested()) return false;
    keyboard.SendKey(kPageKeyboard, KeyboardUsage(event.code), event.state != 0);
    // A lost device (its service dropped this program, or restarted) ends
    // the pass: a macro that went on would type into whatever session gets
    // the device next.
    if (keyboard.Losses() != losses) return false;
    thread.WaitStop(std::max(event.delay, kMinDelayMs));
  }
  return true;
}
}  // namespace

int PlaybackPass(IEasyThread& thread, KeyRecord& current, VHidev& keyboard) {
  std::vector<MacroEvent> events;
  KeyCode code;
  int passes;
  {
    EasyThreadLock lock(thread);
    events = current.items;
    code = current.code;
    passes = PassCount(current.play, current.repeat);
  }
  const std::uint64_t losses = keyboard.Losses();
  if (code == 0 || passes == 0) {
    // A new record never reaches a running worker: the engine stops the
    // worker before it copies a record in and starts a fresh one after. So
    // an idle worker has nothing to look for and waits for its stop.
    thread.WaitStop(IEasyThread::kWaitForever);
    return 0;
  }
  for (;;) {
    if (passes != kEndlessPasses) {
      if (passes == 0) break;
      --passes;
    }
    if (thread.IsStopRequested()) break;
    if (events.empty()) {
      if (passes != kEndlessPasses) break;
      // An endless record without events would otherwise spin without pause.
      thread.WaitStop(kMinDelayMs);
      continue;
    }
    if (!PlayOnce(thread, events, keyboard, losses)) break;
  }
  {
    EasyThreadLock lock(thread);
    current.code = 0;
  }
  for (const MacroEvent& event : events) {
    if (event.state != 0) keyboard.SendKey(kPageKeyboard, KeyboardUsage(event.code), false);
  }
  return 0;
}

}  // namespace kb
