#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kb::os {

// The application in front, as the desktop names it. Each field is empty
// when the source cannot tell it: an X11 window with no _NET_WM_PID has no
// executable, a Wayland toplevel never has one.
struct FocusedWindow {
  // File name of the process image, without folders: "firefox",
  // "notepad.exe".
  std::string executable;
  // X11 WM_CLASS class part, the Wayland app id, or the Windows window class.
  std::string window_class;
  std::string title;

  bool operator==(const FocusedWindow&) const = default;
};

// A subscription to focus changes; dropping it ends the subscription. Its
// destructor returns only when no callback of it is running any more.
class FocusSubscription {
 public:
  virtual ~FocusSubscription() = default;
};

// Tells which application window has the keyboard focus. Reports only
// changes, debouncing is left to the caller (it knows what a switch costs).
class FocusSource {
 public:
  virtual ~FocusSource() = default;
  // A short name for logs and kbctl: "x11", "wlr-foreign-toplevel", "kwin",
  // "gnome-shell", "windows", "simulated".
  [[nodiscard]] virtual std::string_view Name() const = 0;
  // `changed` runs once with the window in front when the subscription
  // starts (an empty FocusedWindow when none is), then once per change, on
  // a thread chosen by the implementation (front ends move it to their
  // window thread). Null when this source cannot work in this session (no
  // display, protocol not offered); the caller then stays on the default
  // set.
  [[nodiscard]] virtual std::unique_ptr<FocusSubscription> Subscribe(
      std::function<void(const FocusedWindow&)> changed) = 0;
};

}  // namespace kb::os
