/*
 * Checks the keyd wire codec. Each message in one table must encode to exactly the listed bytes
 * and parse back equal. The largest payloads and output reports must encode, and anything one byte
 * larger must give an empty encoding. A second table holds malformed byte strings that Parse must
 * reject. Those cases mostly edit one byte of a valid encoding (With) or append zero bytes while
 * rewriting the size (Grown).
 */
#include "contracts/keyd_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kb::keyd {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct RoundTrip {
  const char* what;
  Message message;
  Bytes bytes;
};
// Lets gtest name each parameter by its label instead of dumping the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.what; }

class ProtocolRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ProtocolRoundTrip, EncodesToTheWireFormAndParsesBack) {
  const RoundTrip& c = GetParam();
  EXPECT_EQ(Encode(c.message), c.bytes);
  const auto parsed = Parse(c.bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProtocolRoundTrip,
    ::testing::Values(
        RoundTrip{"hello", Hello(), {16, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        RoundTrip{"welcome", Welcome(), {12, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0}},
        RoundTrip{"refused busy", Refused(RefusalReason::kBusy), {16, 0, 0, 0, 1, 0, 3, 0, 0, 0, 0, 0, 2, 0, 0, 0}},
        RoundTrip{"capture request",
                  Request(0x01020304, 0x226010, Bytes{0, 0, 0, 0}, 0),
                  {24, 0, 0, 0, 1, 0, 4, 0, 4, 3, 2, 1, 0x10, 0x60, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        RoundTrip{"wait request", Request(7, 0x226044, {}, 4),
                  {20, 0, 0, 0, 1, 0, 4, 0, 7, 0, 0, 0, 0x44, 0x60, 0x22, 0, 4, 0, 0, 0}},
        RoundTrip{"cancel", Cancel(9), {12, 0, 0, 0, 1, 0, 5, 0, 9, 0, 0, 0}},
        RoundTrip{"completed wait", Reply(7, ReplyStatus::kCompleted, Bytes{4, 0, 7, 1}),
                  {20, 0, 0, 0, 1, 0, 6, 0, 7, 0, 0, 0, 0, 0, 0, 0, 4, 0, 7, 1}},
        RoundTrip{"aborted", Reply(7, ReplyStatus::kAborted),
                  {16, 0, 0, 0, 1, 0, 6, 0, 7, 0, 0, 0, 2, 0, 0, 0}},
        RoundTrip{"output report", OutputReport(3, Bytes{5, 1, 0, 0, 4}),
                  {17, 0, 0, 0, 1, 0, 7, 0, 3, 0, 0, 0, 5, 1, 0, 0, 4}}));

TEST(Protocol, TheLargestRequestFitsAndOneByteMoreIsNotSent) {
  const Bytes table(kMaxPayload, 0xAB);
  // An input of kMaxPayload bytes makes a message of exactly kMaxMessageSize, which still parses
  // with its data intact.
  const Bytes bytes = Encode(Request(1, 0x22A000, table, 0));
  ASSERT_EQ(bytes.size(), kMaxMessageSize);
  const auto parsed = Parse(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->data, table);

  // One byte too many, whether in a request's input, its requested output size or a reply's data,
  // makes Encode return no bytes at all.
  EXPECT_TRUE(Encode(Request(1, 0x22A000, Bytes(kMaxPayload + 1, 0), 0)).empty());
  EXPECT_TRUE(Encode(Request(1, 0x226044, {}, kMaxPayload + 1)).empty());
  EXPECT_TRUE(Encode(Reply(1, ReplyStatus::kCompleted, Bytes(kMaxPayload + 1, 0))).empty());

  EXPECT_TRUE(Parse(Encode(OutputReport(1, Bytes(kMaxOutputReport, 5)))));
  EXPECT_TRUE(Encode(OutputReport(1, Bytes(kMaxOutputReport + 1, 5))).empty());
  // An output report with no report bytes cannot be encoded either.
  EXPECT_TRUE(Encode(OutputReport(1, {})).empty());
}

struct Malformed {
  const char* what;
  Bytes bytes;
};
void PrintTo(const Malformed& c, std::ostream* os) { *os << c.what; }

Bytes With(Bytes bytes, std::size_t at, std::uint8_t value) {
  // at() throws on an index past the end rather than writing out of bounds.
  bytes.at(at) = value;
  return bytes;
}

// Pads with zero bytes and writes the new length into bytes 0 and 1, low byte first, leaving bytes
// 2 and 3 alone. For example, the 16-byte kHello grown by 1 becomes 17 bytes with byte 0 set to
// 17.
Bytes Grown(Bytes bytes, std::size_t extra) {
  bytes.resize(bytes.size() + extra, 0);
  bytes[0] = static_cast<std::uint8_t>(bytes.size() & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(bytes.size() >> 8);
  return bytes;
}

class ProtocolRefuses : public ::testing::TestWithParam<Malformed> {};

// Parse must return an empty optional for every entry.
TEST_P(ProtocolRefuses, MalformedMessages) { EXPECT_FALSE(Parse(GetParam().bytes)) << GetParam().what; }

// Valid encodings that the malformed cases below copy and edit.
const Bytes kHello = Encode(Hello());
const Bytes kWait = Encode(Request(7, 0x226044, {}, 4));
const Bytes kReply = Encode(Reply(7, ReplyStatus::kCompleted, Bytes{4, 0, 7, 1}));

// The size cases set byte 0 of the 16-byte hello to 17 and to 15, so the stated size disagrees
// with the bytes received in each direction.
INSTANTIATE_TEST_SUITE_P(
    Table, ProtocolRefuses,
    ::testing::Values(
        Malformed{"empty", {}},
        Malformed{"shorter than a header", Bytes(kHello.begin(), kHello.begin() + 11)},
        Malformed{"size says more than came", With(kHello, 0, 17)},
        Malformed{"size says less than came", With(kHello, 0, 15)},
        Malformed{"size in the high bytes", With(kHello, 3, 1)},
        Malformed{"another version", With(kHello, 4, 2)},
        Malformed{"unknown kind 0", With(kHello, 6, 0)},
        Malformed{"unknown kind 8", With(kHello, 6, 8)},
        Malformed{"output report without a report", Bytes{12, 0, 0, 0, 1, 0, 7, 0, 1, 0, 0, 0}},
        Malformed{"output report above the limit", Grown(Encode(OutputReport(1, Bytes{5})), kMaxOutputReport)},
        Malformed{"kind in the high byte", With(kHello, 7, 1)},
        Malformed{"hello with a longer body", Grown(kHello, 1)},
        Malformed{"welcome with a body", Grown(Encode(Welcome()), 4)},
        Malformed{"cancel with a body", Grown(Encode(Cancel(1)), 1)},
        Malformed{"refusal for no known reason", With(Encode(Refused(RefusalReason::kBusy)), 12, 9)},
        Malformed{"refusal for reason 0", With(Encode(Refused(RefusalReason::kBusy)), 12, 0)},
        Malformed{"request without its output size", Bytes{16, 0, 0, 0, 1, 0, 4, 0, 1, 0, 0, 0, 0x44, 0x60, 0x22, 0}},
        Malformed{"request asking for too much output", With(kWait, 17, 0x04)},
        Malformed{"request with input above the limit", Grown(kWait, kMaxPayload + 1)},
        Malformed{"reply with an unknown status", With(kReply, 12, 3)},
        Malformed{"reply with a status in the high bytes", With(kReply, 15, 1)},
        Malformed{"reply without a status", Bytes{12, 0, 0, 0, 1, 0, 6, 0, 7, 0, 0, 0}},
        Malformed{"reply with output above the limit", Grown(kReply, kMaxPayload + 1)}));

}  // namespace
}  // namespace kb::keyd
