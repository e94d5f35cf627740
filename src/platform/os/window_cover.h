#pragma once
// Whether a window of ours is covered whole by other windows (a screen
// locker's among them, where the locker is a window), so that its
// animations can rest. Read without a thread of its own: the owner watches
// EventFd() and calls TakeCovered() when it is readable.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kb::os {

class WindowCover {
 public:
  virtual ~WindowCover() = default;
  // Readable when news may have come.
  virtual int EventFd() const = 0;
  // Reads what came: whether the window is covered whole now; nullopt when
  // nothing changed.
  virtual std::optional<bool> TakeCovered() = 0;
  // The window system is gone: no news will come, the fd stays readable.
  virtual bool Lost() const = 0;
};

// Watches native window `window` of the window system the toolkit names
// `window_system` ("xcb": the X display of $DISPLAY). Null where the
// system cannot tell: a compositing desktop reports every window
// uncovered, and there the toolkit's exposure says what can be seen.
// Defined by the platform's implementation (target kbplatform).
std::unique_ptr<WindowCover> PlatformWindowCover(std::string_view window_system, std::uint64_t window);

}  // namespace kb::os
