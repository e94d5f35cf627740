/*
 * Checks the text-to-number readers against strtol and strtoul as they behave with a 32-bit long:
 * leading white space and one sign, an optional 0x or 0X only in base 16, reading up to the first
 * byte that is not a digit, clamping when the value leaves the range, and 0 when no digit comes.
 * Each case is read both from the string and from its C string, and TextToInt32Bits is checked to
 * give the unsigned result's bits as a signed value.
 */
#include "datafiles/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace kb {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kAllBits = 0xFFFFFFFFu;

struct SignedCase {
  std::string text;
  int base;
  std::int32_t value;
};
// gtest prints a failing case through PrintTo, showing its text and base.
void PrintTo(const SignedCase& c, std::ostream* os) { *os << "'" << c.text << "' base " << c.base; }

class SignedConversion : public ::testing::TestWithParam<SignedCase> {};

// The view and the C string of the same text read alike.
TEST_P(SignedConversion, ReadsLikeStrtolWith32BitLong) {
  EXPECT_EQ(TextToInt32(GetParam().text, GetParam().base), GetParam().value);
  EXPECT_EQ(TextToInt32(GetParam().text.c_str(), GetParam().base), GetParam().value);
}

// Traced cases: "12g4" stops at g and gives 0x12. "0x" and "0xg1" give 0. "- 5" gives 0 because
// the sign must touch a digit. In base 16, "80000000" clamps to kMax and "-80000001" to kMin.
// "0x10" in base 10 stops at x. The 5-byte text with a NUL reads 12 in both forms.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignedConversion,
    ::testing::Values(SignedCase{"0x1A2B", 16, 0x1A2B}, SignedCase{"1a2b", 16, 0x1A2B},
                      SignedCase{"0X1a2B", 16, 0x1A2B}, SignedCase{"  \t\n-0x10", 16, -16},
                      SignedCase{"+ff", 16, 255}, SignedCase{"12g4", 16, 0x12},
                      SignedCase{"", 16, 0}, SignedCase{"zz", 16, 0}, SignedCase{"0x", 16, 0},
                      SignedCase{"0xg1", 16, 0}, SignedCase{"- 5", 16, 0},
                      SignedCase{"7fffffff", 16, kMax}, SignedCase{"80000000", 16, kMax},
                      SignedCase{"-80000000", 16, kMin}, SignedCase{"-80000001", 16, kMin},
                      SignedCase{"ffffffffffffffffffffffff", 16, kMax}, SignedCase{"12abc", 10, 12},
                      SignedCase{"-5", 10, -5}, SignedCase{"2147483647", 10, kMax},
                      SignedCase{"2147483648", 10, kMax}, SignedCase{"-2147483648", 10, kMin},
                      SignedCase{"-99999999999999999999", 10, kMin}, SignedCase{"0x10", 10, 0},
                      SignedCase{"\xE4\xB8\xAD"
                                 "12",
                                 10, 0},
                      SignedCase{std::string(100000, '9'), 10, kMax},
                      // Around the eight plain digits read without the general rules.
                      SignedCase{"99999999", 10, 99999999}, SignedCase{"999999999", 10, 999999999},
                      SignedCase{"00000000012", 10, 12}, SignedCase{"12 ", 10, 12},
                      SignedCase{"7", 10, 7}, SignedCase{"fFfFfFf", 16, 0xFFFFFFF},
                      SignedCase{std::string("12\0" "34", 5), 10, 12}));

struct UnsignedCase {
  std::string text;
  int base;
  std::uint32_t value;
};
void PrintTo(const UnsignedCase& c, std::ostream* os) {
  *os << "'" << c.text << "' base " << c.base;
}

class UnsignedConversion : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(UnsignedConversion, ReadsLikeStrtoulWith32BitLong) {
  EXPECT_EQ(TextToUInt32(GetParam().text, GetParam().base), GetParam().value);
  EXPECT_EQ(TextToUInt32(GetParam().text.c_str(), GetParam().base), GetParam().value);
}

// Unsigned reading negates after reading, as strtoul does: "-1" gives all bits and "-2" one less.
// A value past 32 bits clamps to all bits with or without a minus. Leading zeros do not help:
// "0000000100000000" is 2^32 and clamps, while "0ffffffff" fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnsignedConversion,
    ::testing::Values(UnsignedCase{"c00cd", 16, 0xC00CD}, UnsignedCase{"7002c", 16, 0x7002C},
                      UnsignedCase{"-1", 16, kAllBits}, UnsignedCase{"ffffffff", 16, kAllBits},
                      UnsignedCase{"100000000", 16, kAllBits},
                      UnsignedCase{"-100000000", 16, kAllBits}, UnsignedCase{"-1", 10, kAllBits},
                      UnsignedCase{"-2", 10, kAllBits - 1},
                      UnsignedCase{"4294967295", 10, kAllBits},
                      UnsignedCase{"4294967296", 10, kAllBits}, UnsignedCase{"abc", 10, 0},
                      UnsignedCase{" 42xyz", 10, 42}, UnsignedCase{"FFFFFFFF", 16, kAllBits},
                      UnsignedCase{"0ffffffff", 16, kAllBits},
                      UnsignedCase{"0000000100000000", 16, kAllBits},
                      UnsignedCase{"99999999", 10, 99999999u},
                      UnsignedCase{"999999999", 10, 999999999u}));

TEST(Int32Bits, TakesTheUnsignedBitsAsSigned) {
  EXPECT_EQ(TextToInt32Bits("-1", 10), -1);
  EXPECT_EQ(TextToInt32Bits("4294967295", 10), -1);
  // 3000000000 minus 4294967296 gives -1294967296.
  EXPECT_EQ(TextToInt32Bits("3000000000", 10), -1294967296);
  EXPECT_EQ(TextToInt32Bits("17", 10), 17);
}

}  // namespace
}  // namespace kb
