// Fuzzes the companion service's message parser, and the filter stage behind
// it. The input is a run of packets as connections would send them:
//   one byte: bits 0-1 the connection (0 means a key change instead),
//   bit 2 set to close that connection after the packet (for a key change:
//   the keyboard is unplugged after it);
//   two bytes: the packet's length n, little-endian (a key change has no
//   length and takes 4 bytes: page, usage low, usage high, pressed); then
//   n bytes.
// Whatever the bytes: the parser stays inside them, what it accepts encodes
// back to the same bytes, and the stage answers each request at most once,
// with replies that parse. An output report of a joined connection goes to
// the virtual keyboard's decoding: what it types is one of its four input
// reports at its length, and a release of everything leaves nothing down.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "fuzz_check.h"
#include "contracts/filter_stage.h"
#include "contracts/keyd_protocol.h"
#include "contracts/virtual_keyboard_reports.h"

namespace {

using kb::fuzz::Require;
namespace keyd = kb::keyd;

// Requests sent and not yet answered, by connection and id (a program may
// reuse an id; each request still gets one reply).
using Open = std::map<keyd::ConnectionId, std::map<std::uint32_t, int>>;

void CheckReplies(const std::vector<keyd::OutgoingReply>& replies, Open& open) {
  for (const auto& reply : replies) {
    Require(reply.message.kind == keyd::MessageKind::kReply, "the stage sends only replies");
    const auto bytes = keyd::Encode(reply.message);
    Require(!bytes.empty(), "every reply can be sent");
    Require(keyd::Parse(bytes) == reply.message, "every reply parses back");
    int& count = open[reply.connection][reply.message.id];
    Require(count > 0, "one reply per request");
    --count;
  }
}

void Type(const keyd::Message& message, keyd::EmittedReports& emitted) {
  const auto input = keyd::InputReportFor(message.data);
  if (!input) return;
  Require(!input->empty() && (*input)[0] >= 1 && (*input)[0] <= 4, "only the four input reports are typed");
  static constexpr std::size_t kLength[] = {0, 34, 5, 3, 3};
  Require(input->size() == kLength[(*input)[0]], "an input report has its id's length");
  emitted.Record(*input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A clock that never moves: the runs repeat exactly (a stall comes from an
  // overflowing queue only).
  keyd::FilterStage stage([] { return std::chrono::steady_clock::time_point{}; });
  keyd::EmittedReports emitted;
  Open open;
  std::map<keyd::ConnectionId, bool> joined;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t selector = data[at];
    const keyd::ConnectionId connection = selector & 3;
    if (connection != 0 && at + 3 > size) break;
    const std::size_t length =
        connection == 0 ? 4 : (data[at + 1] | (data[at + 2] << 8)) % (keyd::kMaxMessageSize + 17);
    at += connection == 0 ? 1 : 3;
    if (length > size - at) break;
    // An exact-size copy, so that any read past the end is caught.
    auto copy = std::make_unique<std::uint8_t[]>(length);
    for (std::size_t i = 0; i < length; ++i) copy[i] = data[at + i];
    const std::span<const std::uint8_t> packet(copy.get(), length);
    at += length;

    std::vector<keyd::OutgoingReply> replies;
    if (connection == 0) {
      stage.Key({packet[0], static_cast<std::uint16_t>(packet[1] | (packet[2] << 8)), (packet[3] & 1) != 0},
                replies);
      if ((selector & 4) != 0) stage.KeyboardGone(replies);
    } else {
      const auto message = keyd::Parse(packet);
      if (message) {
        Require(keyd::Encode(*message) == std::vector<std::uint8_t>(packet.begin(), packet.end()),
                "an accepted message is exactly its encoding");
        if (message->kind == keyd::MessageKind::kHello && !joined[connection]) {
          // Connections 1 and 2 are one program, 3 another.
          joined[connection] = stage.Join(connection, connection == 3 ? 2 : 1);
        } else if (joined[connection] && message->kind == keyd::MessageKind::kOutputReport) {
          Type(*message, emitted);
        } else if (joined[connection]) {
          if (message->kind == keyd::MessageKind::kRequest) ++open[connection][message->id];
          stage.Handle(connection, *message, replies);
        }
      }
      CheckReplies(replies, open);
      replies.clear();
      if ((selector & 4) != 0 && joined[connection]) {
        if (stage.Leave(connection)) {
          for (const auto& release : emitted.TakeReleases()) emitted.Record(release);
          Require(!emitted.AnythingDown(), "the holder's end leaves nothing down");
        }
        joined[connection] = false;
        open.erase(connection);
      }
    }
    CheckReplies(replies, open);
    Require(stage.QueuedEventCount() <= keyd::FilterStage::kMaxQueuedEvents, "the queue is bounded");
    Require(stage.PendingWaitCount() <= 3 * keyd::FilterStage::kMaxPendingWaitsPerConnection,
            "pending waits are bounded");
  }
  return 0;
}
