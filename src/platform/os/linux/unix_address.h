#pragma once
#include <sys/un.h>

#include <chrono>
#include <optional>
#include <string>

namespace kb::keyd {

// The address of the Unix socket at `path`; nullopt for an empty path or
// one too long for an address (it would be cut, and name another socket).
std::optional<sockaddr_un> UnixAddress(const std::string& path);

// Connects the socket `fd` to `address` within `patience`: a listener whose
// backlog is full (a flood of connections, or a listener that stopped)
// makes a blocking connect wait without end, and its caller with it. 0 or
// the errno (ETIMEDOUT once the patience is spent).
int ConnectWithin(int fd, const sockaddr_un& address, std::chrono::milliseconds patience);

}  // namespace kb::keyd
