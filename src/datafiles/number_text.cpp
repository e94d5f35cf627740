#include "datafiles/number_text.h"

#include <cstdint>
#include <limits>
#include <optional>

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
  return 99;
}

// Reads from a view or up to the terminating NUL of a C string. A NUL is no
// space, sign or digit, so both readings stop there alike.
struct ViewCursor {
  const char* p;
  const char* end;
  char At(std::size_t k) const { return k < static_cast<std::size_t>(end - p) ? p[k] : '\0'; }
};
struct CStringCursor {
  const char* p;
  // Only called for k when p[0 .. k-1] were not NUL, so p[k] is readable.
  char At(std::size_t k) const { return p[k]; }
};

template <class Cursor>
Magnitude ReadMagnitude(Cursor text, int base) {
  Magnitude m;
  while (IsCSpace(text.At(0))) ++text.p;
  if (const char c = text.At(0); c == '+' || c == '-') {
    m.negative = c == '-';
    ++text.p;
  }
  if (base == 16 && text.At(0) == '0' && (text.At(1) == 'x' || text.At(1) == 'X') &&
      DigitValue(text.At(2)) < 16) {
    text.p += 2;
  }
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  for (;; ++text.p) {
    const int digit = DigitValue(text.At(0));
    if (digit >= base) break;
    if (!m.overflow) {
      m.value = m.value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
      if (m.value > kLimit) m.overflow = true;
    }
  }
  return m;
}

std::int32_t Signed(const Magnitude& m) {
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
  if (!m.negative) {
    return m.overflow || m.value > kMaxPositive ? std::numeric_limits<std::int32_t>::max()
                                                : static_cast<std::int32_t>(m.value);
  }
  if (m.overflow || m.value > kMaxPositive + 1) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(-static_cast<std::int64_t>(m.value));
}

std::uint32_t Unsigned(const Magnitude& m) {
  if (m.overflow) return std::numeric_limits<std::uint32_t>::max();
  const auto value = static_cast<std::uint32_t>(m.value);
  return m.negative ? static_cast<std::uint32_t>(0u - value) : value;
}

ViewCursor View(std::string_view text) { return {text.data(), text.data() + text.size()}; }

}  // namespace

std::int32_t TextToInt32(std::string_view text, int base) {
  return Signed(ReadMagnitude(View(text), base));
}

std::uint32_t TextToUInt32(std::string_view text, int base) {
  return Unsigned(ReadMagnitude(View(text), base));
}

namespace {

// Bare digits ending the text, the form the data files are written in, read
// without the general rules; nullopt sends anything else to them. Eight
// digits cannot overflow in either base.
std::optional<std::uint32_t> PlainDigits(const char* text, int base) {
  std::uint32_t value = 0;
  int count = 0;
  for (; count < 8; ++count) {
    const int digit = DigitValue(text[count]);
    if (digit >= base) break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  if (count == 0 || text[count] != '\0') return std::nullopt;
  return value;
}

}  // namespace

std::int32_t TextToInt32(const char* text, int base) {
  if (const auto plain = PlainDigits(text, base); plain && *plain <= INT32_MAX) {
    return static_cast<std::int32_t>(*plain);
  }
  return Signed(ReadMagnitude(CStringCursor{text}, base));
}

std::uint32_t TextToUInt32(const char* text, int base) {
  if (const auto plain = PlainDigits(text, base)) return *plain;
  return Unsigned(ReadMagnitude(CStringCursor{text}, base));
}

}  // namespace kb
