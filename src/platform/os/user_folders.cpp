/*
 * Applies the XDG config-home rule to values the caller supplies.
 */
#include "platform/os/user_folders.h"

namespace kb::os {

std::filesystem::path ConfigHomeFrom(std::string_view xdg_config_home, std::string_view home) {
  const std::filesystem::path xdg(xdg_config_home);
  if (xdg.is_absolute()) return xdg.lexically_normal();
  const std::filesystem::path base(home);
  // Example: an empty XDG value and home "/home/u/" give "/home/u/.config".
  if (base.is_absolute()) return (base / ".config").lexically_normal();
  return {};
}

}  // namespace kb::os
