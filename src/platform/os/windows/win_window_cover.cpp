#include "platform/os/window_cover.h"

namespace kb::os {

// Windows does not tell a program that its window is covered; the
// toolkit's exposure still says when it is minimised.
std::unique_ptr<WindowCover> PlatformWindowCover(std::string_view, std::uint64_t) { return nullptr; }

}  // namespace kb::os
