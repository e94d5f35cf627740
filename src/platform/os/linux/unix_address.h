#pragma once
#include <sys/un.h>

#include <optional>
#include <string>

namespace kb::keyd {

// The address of the Unix socket at `path`; nullopt for an empty path or
// one too long for an address (it would be cut, and name another socket).
std::optional<sockaddr_un> UnixAddress(const std::string& path);

}  // namespace kb::keyd
