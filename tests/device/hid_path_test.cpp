/*
 * Table tests for ParseHidDevicePath and MatchesHidFilter. The parse cases expect the first
 * lower-case "hid#vid_" that has a four-character vendor group and a "&pid_" group. The "&mi_" and
 * "&col" parts must follow directly, and each one that is absent or short yields -1. Upper-case
 * hex digits are accepted. A letter beyond f ends a number early. Punctuation or a short group
 * rejects the match. The filter cases expect a zero or negative vendor or product to match any
 * value, and a negative interface or collection to match anything.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "device/hid_path.h"

namespace kb::device {

// Prints every field so a failed comparison shows which identifier differs.
void PrintTo(const ParsedHidPath& p, std::ostream* os) {
  *os << "{vid " << p.vendor_id << ", pid " << p.product_id << ", mi " << p.interface_number
      << ", col " << p.collection_number << "}";
}

namespace {

struct ParseCase {
  const char* name;
  std::string path;
  std::optional<ParsedHidPath> expected;
};

// Prints only the case name, which matches the generated test name.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseHidDevicePathTest : public ::testing::TestWithParam<ParseCase> {};

// Compares optionals, so a nullopt expectation also checks that no partial result is returned.
TEST_P(ParseHidDevicePathTest, ReadsTheIdentifiers) {
  EXPECT_EQ(ParseHidDevicePath(GetParam().path), GetParam().expected);
}

const std::string kTail = "#7&1a2b3c&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The name lambda makes each case's name part of its test name.
INSTANTIATE_TEST_SUITE_P(
    Paths, ParseHidDevicePathTest,
    ::testing::Values(
        ParseCase{"all_four", "\\\\?\\hid#vid_1a2b&pid_3c4d&mi_01&col02" + kTail,
                  ParsedHidPath{0x1A2B, 0x3C4D, 1, 2}},
        ParseCase{"interface_is_hex", "\\\\?\\hid#vid_258a&pid_0049&mi_10" + kTail,
                  ParsedHidPath{0x258A, 0x0049, 0x10, -1}},
        ParseCase{"no_optional_parts", "\\\\?\\hid#vid_046d&pid_c077" + kTail,
                  ParsedHidPath{0x046D, 0xC077, -1, -1}},
        ParseCase{"collection_without_interface", "\\\\?\\hid#vid_046d&pid_c077&col03" + kTail,
                  ParsedHidPath{0x046D, 0xC077, -1, 3}},
        ParseCase{"text_between_pid_and_mi", "\\\\?\\hid#vid_1a2b&pid_3c4dx&mi_01&col02" + kTail,
                  ParsedHidPath{0x1A2B, 0x3C4D, -1, -1}},
        ParseCase{"upper_case_prefix", "\\\\?\\HID#VID_1A2B&PID_3C4D&MI_01" + kTail, std::nullopt},
        ParseCase{"upper_case_hex_digits", "hid#vid_ABCD&pid_EF01", ParsedHidPath{0xABCD, 0xEF01, -1, -1}},
        ParseCase{"letter_g_ends_number", "hid#vid_12g4&pid_zz99&mi_0h&colq1",
                  ParsedHidPath{0x12, 0, 0, 0}},
        ParseCase{"punctuation_in_group", "hid#vid_12-4&pid_3c4d", std::nullopt},
        ParseCase{"short_vendor_group", "hid#vid_12&pid_3c4d", std::nullopt},
        ParseCase{"pid_missing", "\\\\?\\hid#vid_1a2b" + kTail, std::nullopt},
        ParseCase{"truncated_after_prefix", "hid#vid_", std::nullopt},
        ParseCase{"truncated_in_pid", "hid#vid_1a2b&pid_3c", std::nullopt},
        ParseCase{"truncated_mi", "hid#vid_1a2b&pid_3c4d&mi_0", ParsedHidPath{0x1A2B, 0x3C4D, -1, -1}},
        ParseCase{"truncated_col", "hid#vid_1a2b&pid_3c4d&mi_01&col2",
                  ParsedHidPath{0x1A2B, 0x3C4D, 1, -1}},
        ParseCase{"first_complete_occurrence_wins",
                  "hid#vid_1111&hid#vid_2222&pid_3333&mi_02 hid#vid_4444&pid_5555",
                  ParsedHidPath{0x2222, 0x3333, 2, -1}},
        ParseCase{"empty", "", std::nullopt},
        ParseCase{"embedded_nul", std::string("hid#vid_1a2b&pid_3c4d\0&mi_01", 28),
                  ParsedHidPath{0x1A2B, 0x3C4D, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A megabyte with no prefix, and 10000 prefixes without pid digits, must both give nullopt. Adding
// "0049" completes the last occurrence.
TEST(ParseHidDevicePath, LongAndHostileInputsStayInside) {
  std::string huge(1 << 20, 'h');
  EXPECT_FALSE(ParseHidDevicePath(huge));
  std::string repeated;
  for (int i = 0; i < 10000; ++i) repeated += "hid#vid_1a2b&pid_";
  EXPECT_FALSE(ParseHidDevicePath(repeated));
  EXPECT_EQ(ParseHidDevicePath(repeated + "0049"), (ParsedHidPath{0x1A2B, 0x0049, -1, -1}));
  std::string high_bytes(64, '\xff');
  // Bytes 0xff are not accepted as vendor digits, so the whole path is rejected.
  EXPECT_FALSE(ParseHidDevicePath(high_bytes + "hid#vid_\xff\xff\xff\xff&pid_1234"));
}

struct FilterCase {
  const char* name;
  ParsedHidPath parsed;
  HidInterfaceFilter filter;
  bool matches;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class MatchesHidFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(MatchesHidFilterTest, Selects) {
  EXPECT_EQ(MatchesHidFilter(GetParam().parsed, GetParam().filter), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MatchesHidFilterTest,
    ::testing::Values(
        FilterCase{"exact", {0x258A, 0x49, 1, 2}, {0x258A, 0x49, 1, 2}, true},
        FilterCase{"other_vendor", {0x258B, 0x49, 1, 2}, {0x258A, 0x49, 1, 2}, false},
        FilterCase{"other_product", {0x258A, 0x48, 1, 2}, {0x258A, 0x49, 1, 2}, false},
        FilterCase{"other_collection", {0x258A, 0x49, 1, 1}, {0x258A, 0x49, 1, 2}, false},
        FilterCase{"zero_vendor_and_product_match_any", {0x1234, 0x5678, 1, 2}, {0, 0, 1, 2}, true},
        FilterCase{"negative_vendor_matches_any", {0x1234, 0x5678, 1, 2}, {-1, -5, 1, 2}, true},
        FilterCase{"negative_numbers_match_absent_parts", {0x1234, 0x5678, -1, -1}, {0x1234, 0x5678, -1, -1}, true},
        FilterCase{"negative_numbers_match_present_parts", {0x1234, 0x5678, 3, 4}, {0x1234, 0x5678, -1, -2}, true},
        FilterCase{"interface_zero_needs_mi", {0x1234, 0x5678, -1, 0}, {0x1234, 0x5678, 0, -1}, false},
        FilterCase{"collection_zero_needs_col", {0x1234, 0x5678, 0, -1}, {0x1234, 0x5678, 0, 0}, false},
        FilterCase{"all_zero_settings_need_both_parts", {0x1234, 0x5678, 0, 0}, {0, 0, 0, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kb::device
