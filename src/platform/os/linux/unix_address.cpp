#include "platform/os/linux/unix_address.h"

#include <sys/socket.h>

#include <cstring>

namespace kb::keyd {

std::optional<sockaddr_un> UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return address;
}

}  // namespace kb::keyd
