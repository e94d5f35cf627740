// The virtual keyboard's descriptor and the decoding of the program's output
// reports, against the engine's own writer (MakeVirtualOutput, VHidev's
// bytes) and the project's descriptor parser.
#include "contracts/virtual_keyboard_reports.h"

#include <gtest/gtest.h>

#include "drivers/vhidev.h"
#include "platform/os/hid_descriptor.h"

namespace kb::keyd {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(VirtualKeyboardDescriptor, HasTheCollectionsTheProgramAndTheDesktopLookFor) {
  const Bytes descriptor = VirtualKeyboardDescriptor();
  const auto summary = os::ParseHidReportDescriptor(descriptor);
  ASSERT_TRUE(summary);
  ASSERT_TRUE(summary->uses_report_ids);
  struct Expected {
    std::uint16_t page, usage;
    std::uint8_t id;
    std::size_t input_bytes, output_bytes;
  };
  // Lengths count the id byte: each input report is id + the payload the
  // engine writes for it; the control collection takes VHidev's 64 bytes.
  const std::vector<Expected> expected{{0x01, 0x06, 1, 1 + kKeyboardReportSize, 0},
                                       {0x01, 0x02, 2, 1 + kMouseReportSize, 0},
                                       {0x0C, 0x01, 3, 1 + kValueReportSize, 0},
                                       {0x01, 0x80, 4, 1 + kValueReportSize, 0},
                                       {0xFF00, 0x01, 5, 0, kVirtualOutputSize}};
  ASSERT_EQ(summary->collections.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& c = summary->collections[i];
    const Expected& e = expected[i];
    EXPECT_EQ(c.usage_page, e.page) << i;
    EXPECT_EQ(c.usage, e.usage) << i;
    EXPECT_EQ(c.input.byte_length, e.input_bytes) << i;
    EXPECT_EQ(c.output.byte_length, e.output_bytes) << i;
    EXPECT_EQ(c.input.byte_length ? c.input.report_ids : c.output.report_ids, Bytes{e.id}) << i;
    EXPECT_EQ(c.feature.byte_length, 0u) << i;
  }
}

struct Decoding {
  const char* what;
  Bytes payload;
  std::uint8_t id;
  Bytes input;
};
void PrintTo(const Decoding& c, std::ostream* os) { *os << c.what; }

Bytes KeyboardPayload(std::initializer_list<std::uint8_t> usages) {
  Bytes payload(kKeyboardReportSize, 0);
  for (std::uint8_t u : usages) payload[1 + (u >> 3)] |= static_cast<std::uint8_t>(1 << (u & 7));
  return payload;
}

Bytes Prefixed(std::uint8_t id, const Bytes& payload) {
  // Sized first: GCC 12 at -O2 takes an insert after a one-byte list for
  // an out-of-bounds copy.
  Bytes out(1 + payload.size(), 0);
  out[0] = id;
  std::copy(payload.begin(), payload.end(), out.begin() + 1);
  return out;
}

class OutputReportDecoding : public ::testing::TestWithParam<Decoding> {};

TEST_P(OutputReportDecoding, GivesTheInputReportItCarries) {
  const Decoding& c = GetParam();
  const auto output = MakeVirtualOutput(c.payload.data(), c.payload.size(), c.id);
  const auto input = InputReportFor(output);
  ASSERT_TRUE(input);
  EXPECT_EQ(*input, c.input);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputReportDecoding,
    ::testing::Values(
        Decoding{"A down", KeyboardPayload({0x04}), 1, Prefixed(1, KeyboardPayload({0x04}))},
        Decoding{"left shift and A", KeyboardPayload({0xE1, 0x04}), 1, Prefixed(1, KeyboardPayload({0xE1, 0x04}))},
        Decoding{"all up", KeyboardPayload({}), 1, Prefixed(1, KeyboardPayload({}))},
        Decoding{"mouse button 2 and wheel byte", Bytes{0x04, 0, 0, 0x38}, 2, Bytes{2, 0x04, 0, 0, 0x38}},
        Decoding{"volume up", Bytes{0xE9, 0x00}, 3, Bytes{3, 0xE9, 0x00}},
        Decoding{"a long consumer usage", Bytes{0x23, 0x02}, 3, Bytes{3, 0x23, 0x02}},
        Decoding{"sleep", Bytes{0x82, 0x00}, 4, Bytes{4, 0x82, 0x00}},
        Decoding{"a short payload is padded", Bytes{0x01}, 2, Bytes{2, 0x01, 0, 0, 0}}));

TEST(OutputReportDecoding, RefusesWhatCarriesNoReport) {
  const Bytes payload(4, 0);
  EXPECT_FALSE(InputReportFor(MakeVirtualOutput(payload.data(), payload.size(), 0)));  // no emitted id
  EXPECT_FALSE(InputReportFor(MakeVirtualOutput(payload.data(), payload.size(), 5)));
  EXPECT_FALSE(InputReportFor(Bytes{7, 1, 0, 0}));  // another output report
  EXPECT_FALSE(InputReportFor(Bytes{5}));
  EXPECT_FALSE(InputReportFor(Bytes{}));
}

TEST(EmittedReports, ReleasesExactlyWhatIsStillDown) {
  EmittedReports emitted;
  emitted.Record(Prefixed(1, KeyboardPayload({0x04})));
  emitted.Record(Bytes{3, 0xE9, 0x00});
  emitted.Record(Bytes{3, 0x00, 0x00});  // released by the program itself
  emitted.Record(Bytes{4, 0x82, 0x00});
  EXPECT_TRUE(emitted.AnythingDown());
  EXPECT_EQ(emitted.TakeReleases(), (std::vector<Bytes>{Prefixed(1, KeyboardPayload({})), Bytes{4, 0, 0}}));
  EXPECT_FALSE(emitted.AnythingDown());
  EXPECT_TRUE(emitted.TakeReleases().empty());
}

}  // namespace
}  // namespace kb::keyd
