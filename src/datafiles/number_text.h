#pragma once
#include <cstdint>
#include <string_view>

namespace kb {

// Number conversion for the data files, in the manner of the C library's
// strtol/strtoul on a platform whose long is 32 bits: leading white space, an
// optional sign, for base 16 an optional "0x"/"0X", then digits up to the
// first character that is not one; no digits gives 0. Out-of-range values
// saturate, never wrap and never reach undefined behaviour.

// Signed: saturates at INT32_MIN / INT32_MAX.
std::int32_t TextToInt32(std::string_view text, int base);

// Unsigned: a minus sign negates modulo 2^32 ("-1" gives 0xFFFFFFFF); a
// magnitude above 0xFFFFFFFF saturates to 0xFFFFFFFF whatever the sign.
std::uint32_t TextToUInt32(std::string_view text, int base);

// The same for a NUL-terminated text, read without measuring it first.
std::int32_t TextToInt32(const char* text, int base);
std::uint32_t TextToUInt32(const char* text, int base);

// The unsigned conversion with its 32 bits taken as a signed value, so that
// a field written as -1 reads back as -1.
inline std::int32_t TextToInt32Bits(std::string_view text, int base) {
  return static_cast<std::int32_t>(TextToUInt32(text, base));
}
inline std::int32_t TextToInt32Bits(const char* text, int base) {
  return static_cast<std::int32_t>(TextToUInt32(text, base));
}

}  // namespace kb
