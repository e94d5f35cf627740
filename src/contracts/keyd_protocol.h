#pragma once
// The messages between the program and the companion service on its Unix
// socket (SOCK_SEQPACKET: one message per packet). Pure: no OS header, so the
// parser is fuzzed on its own.
//
// Every message starts with a 12-byte header, little-endian:
//   0..3   total size of the message, header included
//   4..5   protocol version (kProtocolVersion)
//   6..7   kind
//   8..11  request id (0 where the kind has none)
// then the kind's body:
//   kHello    (program)  4 bytes: the program's protocol version
//   kWelcome  (service)  nothing
//   kRefused  (service)  4 bytes: RefusalReason
//   kRequest  (program)  4 bytes control code, 4 bytes output size, input
//   kCancel   (program)  nothing: ends the request with the header's id
//   kReply    (service)  4 bytes ReplyStatus, output
//   kOutputReport (program)  the virtual keyboard's output report, id first
//                            (1 to kMaxOutputReport bytes)
// A request is answered by exactly one reply with its id, also when it is
// cancelled (then it completes or ends with kAborted, whichever came first).
// An output report is answered by a reply with its id: kCompleted once the
// virtual keyboard emitted what it carries, kFailed when it carries nothing
// the virtual keyboard types (or there is no virtual keyboard).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kb::keyd {

inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::size_t kHeaderSize = 12;
// Input and output of a request are at most the size of the table of bound
// keys, the largest buffer any request carries.
inline constexpr std::size_t kMaxPayload = 1024;
inline constexpr std::size_t kMaxMessageSize = kHeaderSize + 8 + kMaxPayload;
// The virtual keyboard's output report, its id included.
inline constexpr std::size_t kMaxOutputReport = 64;

// Where the service listens, and the variable that names another place.
inline constexpr char kDefaultSocketPath[] = "/run/kbconfig/keyd.sock";
inline constexpr char kSocketEnvironment[] = "KBCONFIG_KEYD_SOCKET";

enum class MessageKind : std::uint16_t {
  kHello = 1,
  kWelcome = 2,
  kRefused = 3,
  kRequest = 4,
  kCancel = 5,
  kReply = 6,
  kOutputReport = 7,
};

enum class RefusalReason : std::uint32_t {
  kNotAllowed = 1,  // the peer is neither root, the seat's active user nor in the group
  kBusy = 2,        // another program holds the filter
  kVersion = 3,     // the program speaks another protocol version
};

enum class ReplyStatus : std::uint32_t {
  kCompleted = 0,
  kFailed = 1,
  kAborted = 2,
};

struct Message {
  MessageKind kind = MessageKind::kHello;
  std::uint32_t id = 0;
  std::uint32_t version = 0;      // kHello
  RefusalReason reason = RefusalReason::kNotAllowed;  // kRefused
  std::uint32_t code = 0;         // kRequest
  std::uint32_t output_size = 0;  // kRequest: room the caller has for output
  ReplyStatus status = ReplyStatus::kFailed;  // kReply
  std::vector<std::uint8_t> data;  // kRequest: input; kReply: output; kOutputReport: the report

  friend bool operator==(const Message&, const Message&) = default;
};

Message Hello();
Message Welcome();
Message Refused(RefusalReason reason);
Message Request(std::uint32_t id, std::uint32_t code, std::span<const std::uint8_t> input,
                std::uint32_t output_size);
Message Cancel(std::uint32_t id);
Message Reply(std::uint32_t id, ReplyStatus status, std::span<const std::uint8_t> output = {});
Message OutputReport(std::uint32_t id, std::span<const std::uint8_t> report);

// The message's bytes; empty when it cannot be sent (a payload above
// kMaxPayload, an output size above it, an output report that is empty or
// longer than kMaxOutputReport).
std::vector<std::uint8_t> Encode(const Message& message);

// The message that `bytes` hold exactly, or nullopt: a size that differs
// from the bytes received, another version, an unknown kind, a body of the
// wrong length, a payload or output size above kMaxPayload, an unknown
// status or reason, an output report that is empty or too long.
std::optional<Message> Parse(std::span<const std::uint8_t> bytes);

}  // namespace kb::keyd
