// The user's folders on Linux: the environment first, then the password
// database for a session started without HOME (a service, su -c, cron).
#include "platform/os/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kb::os {
namespace {

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

std::string PasswordHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

std::filesystem::path UserConfigHome() {
  std::filesystem::path folder = ConfigHomeFrom(Env("XDG_CONFIG_HOME"), Env("HOME"));
  if (folder.empty()) folder = ConfigHomeFrom({}, PasswordHome());
  return folder;
}

}  // namespace kb::os
