#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "contracts/key_code.h"
#include "keys/key_record_store.h"

namespace kb {

inline constexpr int kEndlessPasses = -1;

// How many passes a record plays: kEndlessPasses for the modes that play
// until stopped and for negative counts, otherwise `repeat`.
int PassCount(std::int32_t play, std::int32_t repeat);

// What the current record's play mode makes of a key event before any
// record of the key is looked at.
enum class CurrentRule {
  kNone,          // go on to the key's own records
  kStop,          // stop playback; nothing else
  kStopAndClear,  // stop playback, clear the current play mode; nothing else
  kSwallow,       // nothing at all
};

struct CurrentPlay {
  KeyCode code = 0;  // 0: nothing playing
  std::int32_t play = 0;
};

// `key` may be the filter's unnamed key (kAnonymousKeyCode): some key that is
// not bound changed, which stops the modes that end on another key.
CurrentRule RuleOfCurrent(const CurrentPlay& current, KeyCode key, bool pressed);

// What the key's own records ask for.
struct KeyEventPlan {
  std::vector<KeyCode> forwarded;  // keys sent through the virtual keyboard with the event's state
  std::optional<KeyRecord> start;  // stop current playback and play this record
};

// `records` are the store's records for the key, in store order. When
// several start playback the last one wins (each would stop the one before).
KeyEventPlan PlanKeyEvent(const std::vector<KeyRecord>& records, bool pressed);

}  // namespace kb
