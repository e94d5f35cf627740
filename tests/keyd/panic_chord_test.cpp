/*
 * Feeds PanicChord a scripted run of key events and checks both Feed's return and Held() after
 * each one. The chord is expected to be held only while Backspace, Escape and Enter on usage page
 * 0x07 are all down. Other keys, and the same usages on another page, change nothing.
 */
#include "keyd/panic_chord.h"

#include <gtest/gtest.h>

#include <vector>

namespace kb::keyd {
namespace {

constexpr std::uint16_t kEnter = 0x28, kEscape = 0x29, kBackspace = 0x2A, kA = 0x04;

// One fed event, and the Held state expected once it is applied.
struct Step {
  std::uint16_t page;
  std::uint16_t usage;
  bool pressed;
  bool held_after;
};

TEST(PanicChord, HeldOnlyWhileAllThreeKeysAreDown) {
  const std::vector<Step> steps = {
      {0x07, kBackspace, true, false}, {0x07, kEscape, true, false}, {0x07, kA, true, false},
      {0x07, kEnter, true, true},      {0x07, kA, false, true},      // other keys change nothing
      {0x07, kA, true, true},          {0x07, kEscape, false, false},  // one let go: no chord
      {0x07, kEscape, true, true},     {0x0C, kEnter, false, true},   // the same usage on another page
      {0x07, kEnter, false, false},
  };
  PanicChord chord;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(chord.Feed({s.page, s.usage, s.pressed}), s.held_after) << "step " << i;
    EXPECT_EQ(chord.Held(), s.held_after) << "step " << i;
  }
}

}  // namespace
}  // namespace kb::keyd
