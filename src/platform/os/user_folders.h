#pragma once
#include <filesystem>
#include <string_view>

namespace kb::os {

// The base folder of a user's configuration files by the XDG base directory
// rules: XDG_CONFIG_HOME when it is an absolute path, else HOME/.config when
// HOME is absolute; relative values are ignored, as the rules ask. Empty
// when neither gives a folder. Pure: the values come from the caller.
std::filesystem::path ConfigHomeFrom(std::string_view xdg_config_home, std::string_view home);

// The running user's configuration base folder: on Linux from the
// environment by the rules above, with the password database's home folder
// standing in for a missing HOME; on Windows the roaming application data
// folder (APPDATA). Empty when none is known. Defined by the platform's
// implementation (target kbplatform).
std::filesystem::path UserConfigHome();

}  // namespace kb::os
