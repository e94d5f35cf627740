#pragma once
// The companion service's filter, apart from any I/O: fed the keyboard's key
// changes and the program's requests, it says which changes go on to the
// desktop and which replies go out. The service's socket and evdev code only
// carry its decisions; tests drive it directly and through the socket with
// the same request cases as the simulated filter driver.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "contracts/filter_protocol.h"
#include "contracts/key_code.h"
#include "contracts/keyd_protocol.h"

namespace kb::keyd {

using ConnectionId = std::uint64_t;

// One key change of the keyboard, as a HID usage.
struct KeyChange {
  std::uint16_t page = 0;
  std::uint16_t usage = 0;
  bool pressed = false;
  friend bool operator==(const KeyChange&, const KeyChange&) = default;
};

struct OutgoingReply {
  ConnectionId connection = 0;
  Message message;
};

// Behaviour, the same as the simulated filter driver's:
// - while a program holds the filter, every key change is reported to it:
//   it completes the oldest pending wait request, or queues until one comes
//   (order kept; beyond kMaxQueuedEvents the oldest are dropped);
// - a change is reported with its key when the key is bound or a capture is
//   on (a release as its press was); any other only as "a key changed"
//   (KeyEventRecord::Anonymous), so the holder learns nothing of what is
//   typed elsewhere;
// - a press of a key in the table of bound keys (matched on the usage's low
//   byte and the page's low byte), and every press after a capture request
//   until the next reset request, is kept from the desktop;
// - a release or repeat goes where its press went, so that no key is left
//   down on the desktop and no release arrives there without its press;
// - when the holder's last connection closes, the table is cleared, capture
//   ends and queued events are dropped: keys reach the desktop again.
// One program (told apart by its process id) holds the filter at a time,
// through any number of connections.
//
// A holder that stops reading (stopped, hung) while keys are kept from the
// desktop would leave the keyboard dead: once it has had no wait pending
// for kStallLimit, or its queue overflows, the capture ends and the table
// of bound keys rests, so every key reaches the desktop, until it asks for
// an event again.
class FilterStage {
 public:
  static constexpr std::size_t kMaxQueuedEvents = 1024;
  static constexpr std::size_t kMaxPendingWaitsPerConnection = 64;
  static constexpr std::chrono::milliseconds kStallLimit{1500};
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit FilterStage(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

  // Whether the connection may join: no program holds the filter, or
  // `program` holds it.
  bool Join(ConnectionId connection, std::uint64_t program);
  // The connection is gone, with its pending requests. True when it was the
  // holder's last one: the filter was reset and is free again.
  bool Leave(ConnectionId connection);

  // A request or cancel from a joined connection; its replies are appended
  // to `out` (a wait that cannot complete yet gets none until later).
  void Handle(ConnectionId connection, const Message& message, std::vector<OutgoingReply>& out);

  // A key change of the keyboard: reported to the holder (replies appended
  // to `out`); the result says whether it goes on to the desktop.
  bool Key(const KeyChange& change, std::vector<OutgoingReply>& out);
  // Whether a repeat of this key goes on to the desktop (its press did).
  bool DownOnDesktop(std::uint16_t page, std::uint16_t usage) const;
  // The keyboard went away with keys down: the holder hears their releases
  // (so that nothing it plays while a key is held goes on), and the keys
  // are forgotten.
  void KeyboardGone(std::vector<OutgoingReply>& out);

  std::optional<std::uint64_t> Holder() const { return holder_; }
  std::size_t ConnectionCount() const { return connections_.size(); }
  bool Capturing() const { return capturing_; }
  std::vector<KeyCode> BoundKeys() const;
  std::size_t QueuedEventCount() const { return queue_.size(); }
  std::size_t PendingWaitCount() const { return waits_.size(); }
  // Whether the holder stopped reading and keys pass through for it.
  bool Stalled() const { return stalled_; }

 private:
  struct PendingWait {
    ConnectionId connection = 0;
    std::uint32_t id = 0;
  };

  void Serve(ConnectionId connection, const Message& request, std::vector<OutgoingReply>& out);
  void Report(const KeyChange& change, bool named, std::vector<OutgoingReply>& out);
  bool Bound(const KeyChange& change) const;
  bool KeptFromDesktop(const KeyChange& change) const;
  void Reset();
  // Stalls the holder when it has not read for too long.
  void CheckStall();
  void WaitsChanged();

  Clock now_;
  std::optional<std::uint64_t> holder_;
  // Since when the holder has had no wait pending; unset while one is.
  std::optional<std::chrono::steady_clock::time_point> waitless_since_;
  bool stalled_ = false;
  std::set<ConnectionId> connections_;
  bool capturing_ = false;
  std::vector<std::uint8_t> table_ = std::vector<std::uint8_t>(kBoundKeyTableBytes, 0);
  std::deque<KeyEventRecord> queue_;
  std::deque<PendingWait> waits_;
  // Keys down, page << 16 | usage: those whose press went to the desktop
  // and those whose press was kept from it.
  std::set<std::uint32_t> down_on_desktop_;
  std::set<std::uint32_t> kept_down_;
  // Keys down whose press was reported with the key.
  std::set<std::uint32_t> named_down_;
};

}  // namespace kb::keyd
