// The user's configuration base folder on Windows is the roaming application
// data folder (%APPDATA%), the counterpart of the XDG configuration home.
#include "platform/os/user_folders.h"
#include "platform/os/windows/win_text.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace kb::os {

std::filesystem::path UserConfigHome() {
  wchar_t* folder = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder)) &&
      folder != nullptr) {
    result = std::filesystem::path(folder);
  }
  ::CoTaskMemFree(folder);
  return result.is_absolute() ? result : std::filesystem::path();
}

}  // namespace kb::os
