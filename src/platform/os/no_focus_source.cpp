// Until the platforms' focus sources are built, no session offers one: the
// program stays on the assignments for all other applications.
#include "platform/os/platform_focus.h"

namespace kb::os {

std::unique_ptr<FocusSource> PlatformFocusSource() { return nullptr; }

}  // namespace kb::os
