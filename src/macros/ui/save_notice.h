#pragma once
// A data file that cannot be written leaves the change in memory only: it
// works until the program ends, then it is gone. The user hears of it in
// the window, once per file for the program's run (every keystroke in a
// field saves, and the same failure would repeat on each).
#include <filesystem>

namespace kb::ui {
class SWindow;
}

namespace kb::macros {

inline constexpr char kSaveFailedText[] =
    "Your changes could not be saved to %1. They work until the program ends, then they are lost. "
    "Make the folder writable (or free some space); the next change saves everything.";

// Says so in the notice strip of `window`'s host (it stays until clicked)
// unless said already for `file`. An empty path (no file chosen) says nothing.
void TellSaveFailed(ui::SWindow* window, const std::filesystem::path& file);
// Saves with `save` and tells on failure; the result of `save`.
template <typename Store>
bool SaveOrTell(const Store& store, ui::SWindow* window) {
  const bool saved = store.Save();
  if (!saved) TellSaveFailed(window, store.path());
  return saved;
}
// Forgets what was told (tests run several programs in one process).
void ForgetToldSaveFailures();

}  // namespace kb::macros
