#pragma once
// The panic chord, handled inside the service whatever the programs do:
// Backspace, Escape and Enter held down together for a second let every key
// go, drop the grab and stop the filter (until a program takes it again).
// Pure: the service feeds it the keyboard's key changes and keeps the time.
#include <chrono>
#include <set>

#include "contracts/filter_stage.h"

namespace kb::keyd {

class PanicChord {
 public:
  static constexpr std::chrono::milliseconds kHold{1000};

  // Feeds a key change of the keyboard; true when the chord is now held
  // whole (its timer starts), false when it is not (its timer stops).
  bool Feed(const KeyChange& change);
  bool Held() const;

 private:
  std::set<std::uint16_t> down_;  // the chord's keys down now
};

}  // namespace kb::keyd
