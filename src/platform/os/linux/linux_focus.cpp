// The session says where the window in front is told: a Wayland
// compositor of the wlroots family through its foreign-toplevel protocol;
// KWin and GNOME Shell on Wayland through our script inside them, over the
// session bus; else an X11 display (an X11 session, or Xwayland's own
// windows under a compositor without that protocol).
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/os/linux/dbus_focus.h"

#include "platform/os/linux/x11_focus.h"
#include "platform/os/platform_focus.h"
#ifdef KB_HAVE_WLR_FOCUS
#include "platform/os/linux/wlr_focus.h"
#endif

namespace kb::os {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether XDG_CURRENT_DESKTOP (a colon-separated list) names `desktop`.
bool DesktopIs(const char* desktop) {
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  if (!value) return false;
  const std::size_t length = std::strlen(desktop);
  for (const char* at = value; *at;) {
    const char* end = std::strchr(at, ':');
    const std::size_t size = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
    if (size == length && ::strncasecmp(at, desktop, length) == 0) return true;
    if (!end) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::unique_ptr<FocusSource> PlatformFocusSource() {
#ifdef KB_HAVE_WLR_FOCUS
  if (Set("WAYLAND_DISPLAY")) {
    auto wayland = std::make_unique<WlrFocusSource>();
    if (wayland->Offered()) return wayland;
  }
#endif
  // On X11 their windows are told by the X server, without a script.
  if (Set("WAYLAND_DISPLAY") && DesktopIs("KDE")) return std::make_unique<DbusFocusSource>("kwin");
  if (Set("WAYLAND_DISPLAY") && DesktopIs("GNOME")) return std::make_unique<DbusFocusSource>("gnome-shell");
  if (Set("DISPLAY")) return std::make_unique<X11FocusSource>();
  return nullptr;
}

}  // namespace kb::os
