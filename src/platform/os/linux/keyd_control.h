#pragma once
#include <chrono>
#include <string>

#include "platform/os/device_control.h"

namespace kb::os {

// The filter driver's device on Linux: each open of "\\.\vhidflt" is one
// connection to the companion service's Unix socket. Requests carry ids, so
// that several can be pending on one handle (the monitor's wait beside a
// table of bound keys); each waits for its own reply or its abort, which
// the service answers too, so a key event already on its way is never lost.
class KeydControlDevices final : public ControlDeviceSystem {
 public:
  // `hello_wait`: how long an open waits for the service to take the
  // connection, and then to answer its hello (a service that hangs or is
  // flooded must not hang the program's start).
  explicit KeydControlDevices(std::string socket_path,
                              std::chrono::milliseconds hello_wait = std::chrono::seconds(5));

  // Fails with ENOENT (the driver-absent path) when no service listens,
  // EACCES when it refuses this user, EBUSY when another program holds the
  // filter, ETIMEDOUT when it does not answer.
  ControlOpenResult Open(std::string_view name, DeviceAccess access) override;

  const std::string& SocketPath() const { return path_; }

 private:
  std::string path_;
  std::chrono::milliseconds hello_wait_;
};

// A connection the service took in (its hello answered with a welcome): the
// descriptor, the caller's to close, or -1 with the error as Open gives it.
struct KeydConnection {
  int fd = -1;
  std::uint32_t error = 0;
};
KeydConnection ConnectToKeyd(const std::string& socket_path, std::chrono::milliseconds wait);

// The socket the service listens at: $KBCONFIG_KEYD_SOCKET when set and not
// empty, else /run/kbconfig/keyd.sock.
std::string KeydSocketPath();

}  // namespace kb::os
