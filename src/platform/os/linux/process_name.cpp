/*
 * Names a process's executable from its proc entry, taking the exe link's last component, or the
 * kernel's short name when that link gives nothing usable.
 */
#include "platform/os/linux/process_name.h"

#include <unistd.h>

#include <array>
#include <fstream>

namespace kb::os {

std::string ExecutableBaseName(std::string_view link_target) {
  constexpr std::string_view kDeleted = " (deleted)";
  // For example, "/usr/bin/firefox (deleted)" becomes "/usr/bin/firefox", and then "firefox"
  // below.
  if (link_target.ends_with(kDeleted)) link_target.remove_suffix(kDeleted.size());
  const auto slash = link_target.rfind('/');
  if (slash != std::string_view::npos) link_target.remove_prefix(slash + 1);
  return std::string(link_target);
}

std::string ProcessExecutableName(long pid, std::string_view proc) {
  if (pid <= 0) return {};
  const std::string folder = std::string(proc) + "/" + std::to_string(pid);
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink((folder + "/exe").c_str(), target.data(), target.size());
  // readlink writes no terminator and fills the whole buffer when the target was cut, so only a
  // shorter result is used; other cases fall back to comm, which reads as empty when the process
  // is gone.
  if (length > 0 && static_cast<std::size_t>(length) < target.size()) {
    std::string name = ExecutableBaseName(std::string_view(target.data(), static_cast<std::size_t>(length)));
    if (!name.empty()) return name;
  }
  std::ifstream comm(folder + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace kb::os
