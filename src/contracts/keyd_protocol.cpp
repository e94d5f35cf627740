/*
 * Builds, encodes and parses the messages of the service's socket protocol. Each constructor fills
 * only the fields of its own kind. Encode writes the 12-byte little-endian header and then that
 * kind's body. Parse reverses this, checking size, version, kind and body length before it fills a
 * Message. Both return nothing, rather than a partial message, when a limit is broken.
 */
#include "contracts/keyd_protocol.h"

namespace kb::keyd {

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Little-endian, low byte first: 0x11223344 gives 44 33 22 11.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Callers read only offsets that their size checks have covered; the header reads at 4, 6 and 8
// rely on the 12-byte minimum.
std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Accepts only the values from kNotAllowed to kVersion, so 0 and 4 are rejected.
bool KnownReason(std::uint32_t value) {
  return value >= static_cast<std::uint32_t>(RefusalReason::kNotAllowed) &&
         value <= static_cast<std::uint32_t>(RefusalReason::kVersion);
}

// The value is unsigned, so this covers kCompleted through kAborted and nothing below.
bool KnownStatus(std::uint32_t value) { return value <= static_cast<std::uint32_t>(ReplyStatus::kAborted); }

}  // namespace

// This version goes in the body; Encode also writes kProtocolVersion into the header of every
// message.
Message Hello() {
  Message m;
  m.kind = MessageKind::kHello;
  m.version = kProtocolVersion;
  return m;
}

Message Welcome() {
  Message m;
  m.kind = MessageKind::kWelcome;
  return m;
}

Message Refused(RefusalReason reason) {
  Message m;
  m.kind = MessageKind::kRefused;
  m.reason = reason;
  return m;
}

Message Request(std::uint32_t id, std::uint32_t code, std::span<const std::uint8_t> input,
                std::uint32_t output_size) {
  Message m;
  m.kind = MessageKind::kRequest;
  m.id = id;
  m.code = code;
  m.output_size = output_size;
  m.data.assign(input.begin(), input.end());
  return m;
}

Message Cancel(std::uint32_t id) {
  Message m;
  m.kind = MessageKind::kCancel;
  m.id = id;
  return m;
}

Message Reply(std::uint32_t id, ReplyStatus status, std::span<const std::uint8_t> output) {
  Message m;
  m.kind = MessageKind::kReply;
  m.id = id;
  m.status = status;
  m.data.assign(output.begin(), output.end());
  return m;
}

Message OutputReport(std::uint32_t id, std::span<const std::uint8_t> report) {
  Message m;
  m.kind = MessageKind::kOutputReport;
  m.id = id;
  m.data.assign(report.begin(), report.end());
  return m;
}

std::vector<std::uint8_t> Encode(const Message& message) {
  std::vector<std::uint8_t> body;
  switch (message.kind) {
    case MessageKind::kHello:
      Put32(body, message.version);
      break;
    case MessageKind::kWelcome:
    case MessageKind::kCancel:
      break;
    case MessageKind::kRefused:
      Put32(body, static_cast<std::uint32_t>(message.reason));
      break;
    case MessageKind::kRequest:
      // These are the bounds Parse enforces: input and output size are each at most kMaxPayload,
      // so the whole message stays within kMaxMessageSize.
      if (message.data.size() > kMaxPayload || message.output_size > kMaxPayload) return {};
      Put32(body, message.code);
      Put32(body, message.output_size);
      body.insert(body.end(), message.data.begin(), message.data.end());
      break;
    case MessageKind::kReply:
      if (message.data.size() > kMaxPayload) return {};
      Put32(body, static_cast<std::uint32_t>(message.status));
      body.insert(body.end(), message.data.begin(), message.data.end());
      break;
    case MessageKind::kOutputReport:
      // An output report needs at least its id byte.
      if (message.data.empty() || message.data.size() > kMaxOutputReport) return {};
      body = message.data;
      break;
    // An unknown kind encodes to nothing, as an oversize payload does.
    default:
      return {};
  }
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + body.size());
  // The size field counts the header: a Cancel with id 7 is 12 bytes, 0C 00 00 00, then version 01
  // 00, kind 05 00 and id 07 00 00 00.
  Put32(out, static_cast<std::uint32_t>(kHeaderSize + body.size()));
  Put16(out, kProtocolVersion);
  Put16(out, static_cast<std::uint16_t>(message.kind));
  Put32(out, message.id);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::optional<Message> Parse(std::span<const std::uint8_t> bytes) {
  // Size is checked first so that the fixed header reads below stay in range, and a packet larger
  // than any valid message is refused without parsing.
  if (bytes.size() < kHeaderSize || bytes.size() > kMaxMessageSize) return std::nullopt;
  // The declared size must equal the bytes received, so a truncated or padded packet is refused.
  if (Get32(bytes, 0) != bytes.size()) return std::nullopt;
  if (Get16(bytes, 4) != kProtocolVersion) return std::nullopt;
  Message m;
  m.id = Get32(bytes, 8);
  const std::span<const std::uint8_t> body = bytes.subspan(kHeaderSize);
  // m gets its kind only in the matching case; an unknown kind value falls to default.
  switch (Get16(bytes, 6)) {
    case static_cast<std::uint16_t>(MessageKind::kHello):
      if (body.size() != 4) return std::nullopt;
      m.kind = MessageKind::kHello;
      m.version = Get32(body, 0);
      return m;
    case static_cast<std::uint16_t>(MessageKind::kWelcome):
      if (!body.empty()) return std::nullopt;
      m.kind = MessageKind::kWelcome;
      return m;
    case static_cast<std::uint16_t>(MessageKind::kRefused):
      if (body.size() != 4 || !KnownReason(Get32(body, 0))) return std::nullopt;
      m.kind = MessageKind::kRefused;
      m.reason = static_cast<RefusalReason>(Get32(body, 0));
      return m;
    case static_cast<std::uint16_t>(MessageKind::kRequest):
      // The size test runs first so that body.size() - 8 cannot wrap around.
      if (body.size() < 8 || body.size() - 8 > kMaxPayload) return std::nullopt;
      m.kind = MessageKind::kRequest;
      m.code = Get32(body, 0);
      m.output_size = Get32(body, 4);
      // The output size is checked after it is read, against the same limit as the input.
      if (m.output_size > kMaxPayload) return std::nullopt;
      m.data.assign(body.begin() + 8, body.end());
      return m;
    case static_cast<std::uint16_t>(MessageKind::kCancel):
      if (!body.empty()) return std::nullopt;
      m.kind = MessageKind::kCancel;
      return m;
    case static_cast<std::uint16_t>(MessageKind::kReply):
      if (body.size() < 4 || body.size() - 4 > kMaxPayload || !KnownStatus(Get32(body, 0))) return std::nullopt;
      m.kind = MessageKind::kReply;
      m.status = static_cast<ReplyStatus>(Get32(body, 0));
      m.data.assign(body.begin() + 4, body.end());
      return m;
    case static_cast<std::uint16_t>(MessageKind::kOutputReport):
      if (body.empty() || body.size() > kMaxOutputReport) return std::nullopt;
      m.kind = MessageKind::kOutputReport;
      m.data.assign(body.begin(), body.end());
      return m;
    default:
      return std::nullopt;
  }
}

}  // namespace kb::keyd
