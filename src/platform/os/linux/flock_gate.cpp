/*
 * Finds a private folder for the user's gate lock files, turns a gate name into a lock file name
 * there, and waits at a gate by taking an exclusive flock on that file and closing it at once.
 * Because each process of the user picks the same folder and name, they all meet on the same file.
 */
#include "platform/os/linux/flock_gate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kb::os::linux_hid {
namespace {

// lstat rather than stat, so a symlink placed at the fallback path is not followed and counts as
// not a folder.
bool IsPrivateFolderOfMine(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::filesystem::path> ChooseGateFolder(const char* runtime_dir,
                                                      const std::filesystem::path& fallback) {
  // An absolute XDG_RUNTIME_DIR is taken without the ownership check below; an empty or relative
  // value falls back.
  if (runtime_dir && *runtime_dir == '/') return std::filesystem::path(runtime_dir);
  // /tmp is shared: another user could have made the folder first to watch
  // or block our gates, so a folder that is not ours alone is refused.
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // EEXIST lets a folder that is already there through, so it must pass this check instead.
  if (!IsPrivateFolderOfMine(fallback)) return std::nullopt;
  return fallback;
}

std::optional<std::filesystem::path> GateFolder() {
  return ChooseGateFolder(std::getenv("XDG_RUNTIME_DIR"),
                          "/tmp/kbconfig-" + std::to_string(::geteuid()));
}

std::filesystem::path GateLockFile(const std::filesystem::path& folder, std::string_view name) {
  std::string file = "kbconfig-gate-";
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (plain) {
      file += c;
    } else {
      char escaped[4];
      // Four bytes hold "%XX" and its terminator; the unsigned char cast makes byte 0xE9 come out
      // as "%E9", and a space as "%20".
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      file += escaped;
    }
  }
  return folder / (file + ".lock");
}

FlockGate::FlockGate(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

bool FlockGate::WaitAndRelease(std::string_view name) {
  const auto folder = folder_ ? folder_ : GateFolder();
  if (!folder) return false;
  const std::filesystem::path file = GateLockFile(*folder, name);
  // O_NOFOLLOW makes the open fail when the lock file itself is a symlink.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  // Closing the file drops the lock.
  ::close(fd);
  return locked == 0;
}

}  // namespace kb::os::linux_hid
