// The session says where the window in front is told: a Wayland
// compositor of the wlroots family through its foreign-toplevel protocol,
// else an X11 display (an X11 session, or Xwayland's own windows under a
// compositor without that protocol).
#include <cstdlib>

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

}  // namespace

std::unique_ptr<FocusSource> PlatformFocusSource() {
#ifdef KB_HAVE_WLR_FOCUS
  if (Set("WAYLAND_DISPLAY")) {
    auto wayland = std::make_unique<WlrFocusSource>();
    if (wayland->Offered()) return wayland;
  }
#endif
  if (Set("DISPLAY")) return std::make_unique<X11FocusSource>();
  return nullptr;
}

}  // namespace kb::os
