/*
 * Text is read as a 32-bit integer: leading C whitespace, an optional sign, an optional 0x prefix
 * in base 16, then digits up to the first one not valid in the base. Out-of-range values clamp
 * instead of failing, and text with no digits gives 0.
 */
#include "app/number_text.h"

#include <limits>

namespace kb {
namespace {

struct Magnitude {
  bool negative = false;
  bool overflow = false;  // above 0xFFFFFFFF
  std::uint64_t value = 0;
};

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above any base up to 36, so the digit loop stops on any other character.
  return 99;
}

Magnitude ReadMagnitude(std::string_view text, int base) {
  Magnitude m;
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) m.negative = text[i++] == '-';
  // The prefix is skipped only when a hex digit follows it. "0x" alone reads as 0, with the x
  // ending the digits.
  if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      DigitValue(text[i + 2]) < 16) {
    i += 2;
  }
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) break;
    // Once past 0xFFFFFFFF the value stops growing, so it cannot wrap in 64 bits however many
    // digits follow.
    if (!m.overflow) {
      m.value = m.value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
      if (m.value > kLimit) m.overflow = true;
    }
  }
  return m;
}

}  // namespace

std::int32_t TextToInt32(std::string_view text, int base) {
  const Magnitude m = ReadMagnitude(text, base);
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
  if (!m.negative) {
    return m.overflow || m.value > kMaxPositive ? std::numeric_limits<std::int32_t>::max()
                                                : static_cast<std::int32_t>(m.value);
  }
  // The negative side reaches one further: "-2147483648" gives INT32_MIN exactly.
  if (m.overflow || m.value > kMaxPositive + 1) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(-static_cast<std::int64_t>(m.value));
}

std::uint32_t TextToUInt32(std::string_view text, int base) {
  const Magnitude m = ReadMagnitude(text, base);
  if (m.overflow) return std::numeric_limits<std::uint32_t>::max();
  const auto value = static_cast<std::uint32_t>(m.value);
  // A negative amount wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
  return m.negative ? static_cast<std::uint32_t>(0u - value) : value;
}

}  // namespace kb
