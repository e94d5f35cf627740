#include "platform/os/linux/unix_address.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace kb::keyd {

std::optional<sockaddr_un> UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return address;
}

int ConnectWithin(int fd, const sockaddr_un& address, std::chrono::milliseconds patience) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int error = 0;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    error = errno;
    // A Unix socket's connect never goes on in the background: EAGAIN says
    // the backlog is full now, and the only way on is to try again.
    if (error != EAGAIN && error != EINTR) return error;
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

}  // namespace kb::keyd
