/*
 * Turns raw key events into an ordered list of combination steps and renders that list as text.
 * KeyboardKey reduces each event to a keyboard usage id. OnKey keeps held_ for the keys currently
 * down and steps_ for the distinct keys recorded, and complete_ marks that every held key is up
 * again. ComboCodeText and ComboName read the steps in their stored order.
 */
#include "keys/combo_recorder.h"

#include <algorithm>

#include "keys/key_usage.h"

namespace kb {
namespace {

constexpr std::uint16_t kFirstKey = 0x04;  // below it: "no key" and the keyboard's error codes
constexpr std::uint16_t kFirstModifier = 0xE0;
constexpr std::uint16_t kLastModifier = 0xE7;

bool IsModifier(std::int32_t usage) { return usage >= kFirstModifier && usage <= kLastModifier; }

// A keyboard key's usage id, or 0 for anything a combination cannot hold.
std::uint16_t KeyboardKey(KeyCode code) {
  const std::uint16_t page = UsagePage(code);
  const std::uint16_t usage = UsageId(code);
  // Page 0 is accepted alongside the keyboard page 0x07. Only usages from 0x04 up to the last
  // modifier 0xE7 pass, so 0xE8 and above give 0.
  if ((page != 0x07 && page != 0) || usage < kFirstKey || usage > kLastModifier) return 0;
  return usage;
}

}  // namespace

void ComboRecorder::Reset() {
  steps_.clear();
  held_.clear();
  complete_ = false;
}

bool ComboRecorder::OnKey(KeyCode code, bool pressed) {
  const std::uint16_t usage = KeyboardKey(code);
  if (usage == 0) return false;
  const auto held = std::find(held_.begin(), held_.end(), usage);
  if (!pressed) {
    // A key already down when recording began is not part of it.
    if (held == held_.end()) return false;
    held_.erase(held);
    complete_ = held_.empty();
    return complete_;
  }
  if (complete_) Reset();
  // The key counts as held even when it adds no step (a repeat or a seventh key), so its release
  // still counts toward completion.
  if (held == held_.end()) held_.push_back(usage);
  const bool known = std::any_of(steps_.begin(), steps_.end(), [&](const ComboStep& s) { return s.code == usage; });
  if (known || steps_.size() >= kMaxComboKeys) return false;
  const ComboStep step{usage, kOwnComboDelay};
  if (IsModifier(usage)) {
    // Modifiers go in before the first non-modifier step: pressing K, then Ctrl, then Shift gives
    // Ctrl, Shift, K.
    const auto first_key = std::find_if(steps_.begin(), steps_.end(), [](const ComboStep& s) { return !IsModifier(s.code); });
    steps_.insert(first_key, step);
  } else {
    steps_.push_back(step);
  }
  return false;
}

std::string ComboCodeText(const std::vector<ComboStep>& steps) {
  std::string text;
  for (const ComboStep& step : steps) {
    if (!text.empty()) text += ", ";
    text += std::to_string(step.code) + ":" + std::to_string(step.delay);
  }
  return text;
}

std::string ComboName(const std::vector<ComboStep>& steps) {
  static constexpr const char* kModifierNames[] = {"Ctrl", "Shift", "Alt", "Win"};
  std::string name;
  for (const ComboStep& step : steps) {
    if (!name.empty()) name += '+';
    if (IsModifier(step.code)) {
      // Left and right modifiers share a name: 0xE5 gives (0xE5 - 0xE0) % 4 = 1, Shift, the same
      // as 0xE1.
      name += kModifierNames[(step.code - kFirstModifier) % 4];
      continue;
    }
    const std::string_view known = FindKeyUsage(MakeKeyCode(0x07, static_cast<std::uint16_t>(step.code))).name;
    name += known.empty() ? std::to_string(step.code) : std::string(known);
  }
  return name;
}

}  // namespace kb
