#pragma once
// One running program per session, as Windows programs do it: a named mutex
// that the first instance owns for its whole life, and a window property of
// the same name on the first instance's main window, by which a later start
// finds that window and brings it forward before it ends.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/windows/win_text.h"

namespace kb::os::win {

class SingleInstance {
 public:
  enum class Outcome {
    kFirst,         // this process owns the name until it ends
    kOtherRunning,  // another process already owns it
    kUnavailable,   // the mutex could not be made; runs without the check
  };

  // Creates the mutex `name`, owned by the calling thread when new.
  explicit SingleInstance(std::string_view name);
  Outcome outcome() const { return outcome_; }
  const std::wstring& name() const { return name_; }

 private:
  std::wstring name_;
  UniqueHandle mutex_;  // kept open while this object lives
  Outcome outcome_ = Outcome::kUnavailable;
};

// Marks `window` (an HWND) as the main window that ActivateMarkedWindows
// finds; false when the property could not be set.
bool MarkMainWindow(HWND window, std::string_view name);
void UnmarkMainWindow(HWND window, std::string_view name);

// Walks the top-level windows; each that carries the property `name` is
// restored when minimised, shown when hidden and brought to the
// foreground. Returns how many there were.
std::size_t ActivateMarkedWindows(std::string_view name);

}  // namespace kb::os::win
