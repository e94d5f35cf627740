// The user's folders on Windows: the roaming application data folder
// (APPDATA), where programs keep a user's settings; it is private to the
// user, so new data files there need no permissions of their own.
#include "platform/os/user_folders.h"

#include <cstdlib>

namespace kb::os {

std::filesystem::path UserConfigHome() {
  const wchar_t* appdata = ::_wgetenv(L"APPDATA");
  if (appdata == nullptr || *appdata == L'\0') return {};
  const std::filesystem::path folder(appdata);
  return folder.is_absolute() ? folder.lexically_normal() : std::filesystem::path();
}

}  // namespace kb::os
