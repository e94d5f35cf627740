#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kb::os {

// Why the machine's real HID system could not open an interface path, in
// words for the user: the device it names, what the system said and, when
// access was refused, what gives access. `error` is what Open returned.
// Defined by the platform's implementation (target kbplatform).
std::string ExplainHidOpenFailure(std::string_view path, std::uint32_t error);

}  // namespace kb::os
