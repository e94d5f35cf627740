#pragma once
#include <memory>

#include "platform/os/focus.h"

namespace kb::os {

// The focus source that fits the session the program runs in (Wayland
// compositor, X11 display, Windows desktop), or null when none fits.
// Defined by the platform's implementation (target kbplatform), never by
// portable code.
std::unique_ptr<FocusSource> PlatformFocusSource();

}  // namespace kb::os
