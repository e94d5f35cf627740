#pragma once
// A key combination of the user's own, recorded by pressing it (Ctrl+Shift+K)
// instead of picking one of the settings file's ready-made entries. It is
// kept in the form the settings file gives its combinations ("224:10,
// 225:10, 14:10": keyboard usage ids, each with the delay after its press),
// so the record it becomes is the one a ready-made entry makes and plays the
// same way.
//
//   ComboRecorder recorder;
//   if (recorder.OnKey(code, pressed)) library.settings().combo = ComboCodeText(recorder.Steps());

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/app_config.h"
#include "contracts/key_code.h"

namespace kb {

// The macro library's "function" when the recorded combination ("combo") is
// the choice rather than an entry of the settings file.
inline constexpr std::int32_t kOwnCombination = -1;
// Milliseconds after each press and release, as the settings' entries have.
inline constexpr std::int32_t kOwnComboDelay = 10;
// More keys than this cannot be held down together on most keyboards.
inline constexpr std::size_t kMaxComboKeys = 6;

class ComboRecorder {
 public:
  // A key event heard while recording. Keyboard keys only (playback types
  // combinations on the keyboard page); each key once, modifiers first in
  // the order pressed, then the other keys in the order pressed. True when
  // the combination is complete: every key pressed since it began is up
  // again. The next press then begins a new one.
  bool OnKey(KeyCode code, bool pressed);
  const std::vector<ComboStep>& Steps() const { return steps_; }
  void Reset();

 private:
  std::vector<ComboStep> steps_;
  std::vector<std::uint16_t> held_;
  bool complete_ = false;
};

// "224:10, 14:10": the settings file's form, read back by ParseComboCode.
std::string ComboCodeText(const std::vector<ComboStep>& steps);
// "Ctrl+Shift+K": modifiers by their short names (left and right alike),
// other keys by their catalogue names.
std::string ComboName(const std::vector<ComboStep>& steps);

}  // namespace kb
