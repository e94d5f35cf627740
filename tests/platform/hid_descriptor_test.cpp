#include "platform/os/hid_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kb::os {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A boot keyboard: modifiers, a reserved byte, six key slots; five LEDs.
const Bytes kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01,
    0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07,
    0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

// A mouse: the pointer and its buttons sit in a physical collection inside
// the application collection.
const Bytes kMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01,
    0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01,
    0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F,
    0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

// Consumer keys (report 1), system control (report 2) and the vendor
// collection that takes 8-byte feature report 7: a keyboard's second
// interface.
const Bytes kConsumer = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26,
                         0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01,
                         0x81, 0x00, 0xC0};
const Bytes kSystemControl = {0x05, 0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x02, 0x19, 0x81,
                              0x29, 0x83, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03,
                              0x81, 0x02, 0x95, 0x05, 0x81, 0x01, 0xC0};
const Bytes kVendorFeature = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x07, 0x15,
                              0x00, 0x26, 0xFF, 0x00, 0x09, 0x02, 0x75, 0x08, 0x95, 0x07,
                              0xB1, 0x02, 0xC0};

HidReportKindInfo Kind(std::size_t length, std::vector<std::uint8_t> ids) {
  return {length, std::move(ids)};
}

struct ValidCase {
  std::string name;
  Bytes descriptor;
  bool uses_report_ids;
  std::vector<HidTopCollection> collections;
};

class ValidDescriptor : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidDescriptor, GivesTopLevelCollectionsWithTheirReports) {
  const ValidCase& c = GetParam();
  auto summary = ParseHidReportDescriptor(c.descriptor);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->uses_report_ids, c.uses_report_ids);
  EXPECT_EQ(summary->collections, c.collections);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValidDescriptor,
    ::testing::Values(
        ValidCase{"BootKeyboardIsOneCollection", kBootKeyboard, false,
                  {{0x01, 0x06, Kind(9, {0}), Kind(2, {0}), {}}}},
        ValidCase{"NestedCollectionsBelongToTheirTopLevelOne", kMouse, false,
                  {{0x01, 0x02, Kind(4, {0}), {}, {}}}},
        ValidCase{"SeveralTopLevelCollectionsInDescriptorOrder",
                  Join({kConsumer, kSystemControl, kVendorFeature}), true,
                  {{0x0C, 0x01, Kind(3, {1}), {}, {}},
                   {0x01, 0x80, Kind(2, {2}), {}, {}},
                   {0xFF00, 0x01, {}, {}, Kind(8, {7})}}},
        ValidCase{"EmptyDescriptorHasNoCollections", {}, false, {}},
        // A 4-byte usage carries its own page, whatever the global page says.
        ValidCase{"ExtendedUsageCarriesItsPage",
                  {0x05, 0x01, 0x0B, 0x01, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0xC0}, false,
                  {{0xFF00, 0x01, {}, {}, {}}}},
        // The page in effect at the Collection item counts, as on Windows.
        ValidCase{"PageAfterUsageApplies",
                  {0x09, 0x05, 0x05, 0x01, 0xA1, 0x01, 0xC0}, false, {{0x01, 0x05, {}, {}, {}}}},
        ValidCase{"UsageMinimumNamesTheCollection",
                  {0x05, 0x0C, 0x19, 0x03, 0xA1, 0x01, 0xC0}, false, {{0x0C, 0x03, {}, {}, {}}}},
        ValidCase{"CollectionWithoutUsage", {0x05, 0x0C, 0xA1, 0x01, 0xC0}, false,
                  {{0x0C, 0x00, {}, {}, {}}}},
        // Only the first usage before a Collection names it; later ones are
        // for the fields.
        ValidCase{"FirstUsageNamesTheCollection",
                  {0x05, 0x01, 0x09, 0x06, 0x09, 0x02, 0xA1, 0x01, 0xC0}, false,
                  {{0x01, 0x06, {}, {}, {}}}},
        // Reports of one id add up across items; the longest id sets the
        // length, and each kind lists its own ids.
        ValidCase{"ReportLengthsPerIdAndKind",
                  {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                   0x85, 0x03, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02,   // id 3: 2 input bytes
                   0x95, 0x03, 0x81, 0x02,                           // id 3: 3 more
                   0x85, 0x04, 0x95, 0x01, 0x81, 0x02,               // id 4: 1 input byte
                   0x75, 0x01, 0x95, 0x0C, 0x91, 0x02,               // id 4: 12 output bits
                   0x85, 0x05, 0x75, 0x08, 0x95, 0x3F, 0xB1, 0x02,   // id 5: 63 feature bytes
                   0xC0},
                  true,
                  {{0xFF00, 0x01, Kind(6, {3, 4}), Kind(3, {4}), Kind(64, {5})}}},
        // Push keeps the page, Pop brings it back for the second collection.
        ValidCase{"PushAndPopRestoreTheGlobals",
                  {0x05, 0x01, 0xA4, 0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0xC0, 0xB4, 0x09,
                   0x06, 0xA1, 0x01, 0xC0},
                  false, {{0x0C, 0x01, {}, {}, {}}, {0x01, 0x06, {}, {}, {}}}},
        // Long items hold vendor data only and are stepped over.
        ValidCase{"LongItemIsSkipped",
                  {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0},
                  false, {{0x01, 0x06, {}, {}, {}}}},
        // Fields outside every collection belong to no interface.
        ValidCase{"FieldsOutsideCollectionsAreSkipped",
                  {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,
                   0xC0},
                  false, {{0x01, 0x06, {}, {}, {}}}}),
    [](const auto& info) { return info.param.name; });

struct MalformedCase {
  std::string name;
  Bytes descriptor;
};

class MalformedDescriptor : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDescriptor, IsRefused) {
  EXPECT_FALSE(ParseHidReportDescriptor(GetParam().descriptor));
}

Bytes Repeat(const Bytes& part, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Truncated(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedDescriptor,
    ::testing::Values(
        MalformedCase{"ItemDataPastTheEnd", {0x05}},
        MalformedCase{"TwoByteItemCutShort", {0x06, 0x00}},
        MalformedCase{"FourByteItemCutShort", {0x0B, 0x01, 0x00, 0x00}},
        MalformedCase{"KeyboardCutInTheMiddle", Truncated(kBootKeyboard, 30)},
        MalformedCase{"KeyboardWithoutItsEnd", Truncated(kBootKeyboard, kBootKeyboard.size() - 1)},
        MalformedCase{"EndCollectionWithoutCollection", {0xC0}},
        MalformedCase{"CollectionLeftOpen", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01}},
        MalformedCase{"NestedCollectionLeftOpen", {0xA1, 0x01, 0xA1, 0x00, 0xC0}},
        MalformedCase{"ReportIdZero", {0x85, 0x00}},
        MalformedCase{"ReportIdBeyondAByte", {0x86, 0x00, 0x01}},
        MalformedCase{"PopWithoutPush", {0xB4}},
        MalformedCase{"PushTooDeep", Repeat({0xA4}, 5)},
        MalformedCase{"ReportSizeTooLarge", {0x76, 0x01, 0x01}},
        MalformedCase{"ReportCountTooLarge", {0x96, 0x01, 0x30}},
        MalformedCase{"ReportTooLong",
                      {0xA1, 0x01, 0x76, 0x00, 0x01, 0x96, 0x00, 0x30, 0x81, 0x02, 0xC0}},
        MalformedCase{"LongItemHeaderCutShort", {0xFE, 0x05}},
        MalformedCase{"LongItemDataCutShort", {0xFE, 0x05, 0x00, 0x01, 0x02}},
        MalformedCase{"LongerThanAnyDevice", Repeat({0xA1, 0x00, 0xC0}, 1366)}),
    [](const auto& info) { return info.param.name; });

TEST(HidDescriptor, LargestAllowedDescriptorIsRead) {
  // 1365 empty collections: 4095 bytes, just inside the limit.
  auto summary = ParseHidReportDescriptor(Repeat({0xA1, 0x00, 0xC0}, 1365));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->collections.size(), 1365u);
}

}  // namespace
}  // namespace kb::os
