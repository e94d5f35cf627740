#include "keyd/panic_chord.h"

#include <array>

namespace kb::keyd {

namespace {

constexpr std::uint16_t kKeyboardPage = 0x07;
// Enter, Escape, Backspace: keys every keyboard has, and a chord that no
// typing makes by chance.
constexpr std::array<std::uint16_t, 3> kChord = {0x28, 0x29, 0x2A};

bool InChord(const KeyChange& change) {
  if (change.page != kKeyboardPage) return false;
  for (std::uint16_t usage : kChord) {
    if (usage == change.usage) return true;
  }
  return false;
}

}  // namespace

bool PanicChord::Feed(const KeyChange& change) {
  if (InChord(change)) {
    if (change.pressed) {
      down_.insert(change.usage);
    } else {
      down_.erase(change.usage);
    }
  }
  return Held();
}

bool PanicChord::Held() const { return down_.size() == kChord.size(); }

}  // namespace kb::keyd
