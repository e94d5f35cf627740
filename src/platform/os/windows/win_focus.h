#pragma once
#include "platform/os/focus.h"

namespace kb::os::win {

// The window in front on the Windows desktop: a WinEvent hook for
// EVENT_SYSTEM_FOREGROUND, backed by the keyboard focus's moves (Wine
// raises only those), and for title changes of the window in front, on a
// thread of its own with its own message loop, so nothing is polled.
// The executable is the base name of the owning process's image, the class
// the window class, the title the window's caption as the system keeps it
// (never asked of the window, so a hung or waiting window cannot block the
// thread). Dropping a subscription posts WM_QUIT to that thread and joins
// it; dropped from inside its own callback, the thread ends by itself.
class WinFocusSource final : public FocusSource {
 public:
  [[nodiscard]] std::string_view Name() const override { return "windows"; }
  [[nodiscard]] std::unique_ptr<FocusSubscription> Subscribe(
      std::function<void(const FocusedWindow&)> changed) override;
};

// What the window `window` says of itself; empty for no window.
FocusedWindow DescribeWindow(void* window);

}  // namespace kb::os::win
