#include "contracts/filter_stage.h"

#include <algorithm>

namespace kb::keyd {

namespace {

std::uint32_t KeyOf(std::uint16_t page, std::uint16_t usage) {
  return (static_cast<std::uint32_t>(page) << 16) | usage;
}

}  // namespace

bool FilterStage::Join(ConnectionId connection, std::uint64_t program) {
  if (holder_ && *holder_ != program) return false;
  holder_ = program;
  connections_.insert(connection);
  WaitsChanged();
  return true;
}

bool FilterStage::Leave(ConnectionId connection) {
  if (connections_.erase(connection) == 0) return false;
  std::erase_if(waits_, [&](const PendingWait& w) { return w.connection == connection; });
  WaitsChanged();
  if (!connections_.empty()) return false;
  Reset();
  return true;
}

void FilterStage::Reset() {
  holder_.reset();
  capturing_ = false;
  std::fill(table_.begin(), table_.end(), 0);
  // Nothing typed while the program held the filter goes to whoever comes
  // next.
  queue_.clear();
  // Nor what the last holder's keys were: their releases go unnamed.
  named_down_.clear();
  waits_.clear();
  waitless_since_.reset();
  stalled_ = false;
}

void FilterStage::WaitsChanged() {
  if (!waits_.empty()) {
    waitless_since_.reset();
  } else if (!waitless_since_) {
    waitless_since_ = now_();
  }
}

void FilterStage::CheckStall() {
  if (stalled_ || !holder_) return;
  const bool overflowing = queue_.size() >= kMaxQueuedEvents;
  const bool silent = waitless_since_ && now_() - *waitless_since_ >= kStallLimit;
  if (!overflowing && !silent) return;
  stalled_ = true;
  capturing_ = false;
}

void FilterStage::Handle(ConnectionId connection, const Message& message, std::vector<OutgoingReply>& out) {
  if (connections_.count(connection) == 0) return;
  if (message.kind == MessageKind::kRequest) {
    Serve(connection, message, out);
  } else if (message.kind == MessageKind::kCancel) {
    // A wait still pending ends now; any other request was answered when it
    // came, and its reply is on its way.
    auto it = std::find_if(waits_.begin(), waits_.end(), [&](const PendingWait& w) {
      return w.connection == connection && w.id == message.id;
    });
    if (it == waits_.end()) return;
    waits_.erase(it);
    WaitsChanged();
    out.push_back({connection, Reply(message.id, ReplyStatus::kAborted)});
  }
}

void FilterStage::Serve(ConnectionId connection, const Message& request, std::vector<OutgoingReply>& out) {
  auto reply = [&](ReplyStatus status) { out.push_back({connection, Reply(request.id, status)}); };
  const std::vector<std::uint8_t>& input = request.data;
  switch (request.code) {
    case IOCTL_SET_BOUND_KEYS:
      if (input.size() > kBoundKeyTableBytes) return reply(ReplyStatus::kFailed);
      std::fill(table_.begin(), table_.end(), 0);
      std::copy(input.begin(), input.end(), table_.begin());
      return reply(ReplyStatus::kCompleted);
    case IOCTL_RESET_FIRST:
    case IOCTL_RESET_SECOND:
      capturing_ = false;
      return reply(ReplyStatus::kCompleted);
    case IOCTL_CAPTURE_REQUEST:
      if (input.size() < 4) return reply(ReplyStatus::kFailed);
      capturing_ = true;
      return reply(ReplyStatus::kCompleted);
    case IOCTL_WAIT_KEY_EVENT: {
      if (request.output_size < KeyEventRecord::kSize) return reply(ReplyStatus::kFailed);
      // The holder reads again: its table applies again (a capture it
      // still wants it asks for anew).
      stalled_ = false;
      if (!queue_.empty()) {
        const auto bytes = queue_.front().ToBytes();
        queue_.pop_front();
        // Answered at once, so none pending: the time without one counts
        // from this read.
        waitless_since_ = now_();
        out.push_back({connection, Reply(request.id, ReplyStatus::kCompleted, bytes)});
        return;
      }
      const auto mine = std::count_if(waits_.begin(), waits_.end(),
                                      [&](const PendingWait& w) { return w.connection == connection; });
      if (static_cast<std::size_t>(mine) >= kMaxPendingWaitsPerConnection) return reply(ReplyStatus::kFailed);
      waits_.push_back({connection, request.id});
      WaitsChanged();
      return;
    }
    default:
      return reply(ReplyStatus::kFailed);
  }
}

bool FilterStage::Bound(const KeyChange& change) const {
  for (std::size_t at = 0; at + BoundKeyEntry::kSize <= table_.size(); at += BoundKeyEntry::kSize) {
    if (table_[at + 3] == 0) continue;
    if (table_[at] == (change.usage & 0xFF) && table_[at + 2] == (change.page & 0xFF)) return true;
  }
  return false;
}

bool FilterStage::KeptFromDesktop(const KeyChange& change) const {
  if (stalled_) return false;
  return capturing_ || Bound(change);
}

bool FilterStage::Key(const KeyChange& change, std::vector<OutgoingReply>& out) {
  const std::uint32_t key = KeyOf(change.page, change.usage);
  bool forward = false;
  bool named = false;
  if (change.pressed) {
    CheckStall();
    forward = !KeptFromDesktop(change);
    (forward ? down_on_desktop_ : kept_down_).insert(key);
    (forward ? kept_down_ : down_on_desktop_).erase(key);
    named = capturing_ || Bound(change);
    if (named) named_down_.insert(key);
    else named_down_.erase(key);
  } else {
    // A release goes where its press went, whatever changed in between. One
    // whose press nobody saw goes to the desktop, where a stray release is
    // harmless and a lost one would leave the key down.
    const bool seen = down_on_desktop_.count(key) != 0 || kept_down_.count(key) != 0;
    forward = kept_down_.erase(key) == 0;
    down_on_desktop_.erase(key);
    // It is named as its press was, so that a key held for playback is
    // told released even after it was unbound.
    named = named_down_.erase(key) != 0 || (!seen && (capturing_ || Bound(change)));
  }

  Report(change, named, out);
  return forward;
}

void FilterStage::Report(const KeyChange& change, bool named, std::vector<OutgoingReply>& out) {
  // The reported page has 8 bits; keys of wider pages only pass through.
  if (holder_ && change.page <= 0xFF) {
    const auto page = static_cast<std::uint8_t>(change.page);
    const KeyEventRecord record =
        named ? KeyEventRecord{change.usage, page, change.pressed} : KeyEventRecord::Anonymous(change.pressed);
    if (!waits_.empty()) {
      const PendingWait wait = waits_.front();
      waits_.pop_front();
      WaitsChanged();
      out.push_back({wait.connection, Reply(wait.id, ReplyStatus::kCompleted, record.ToBytes())});
    } else {
      if (queue_.size() >= kMaxQueuedEvents) queue_.pop_front();
      queue_.push_back(record);
    }
  }
}

void FilterStage::KeyboardGone(std::vector<OutgoingReply>& out) {
  std::set<std::uint32_t> down;
  down.merge(down_on_desktop_);
  down.merge(kept_down_);
  down_on_desktop_.clear();
  kept_down_.clear();
  std::set<std::uint32_t> named;
  named.swap(named_down_);
  for (std::uint32_t key : down) {
    Report({static_cast<std::uint16_t>(key >> 16), static_cast<std::uint16_t>(key & 0xFFFF), false},
           named.count(key) != 0, out);
  }
}

bool FilterStage::DownOnDesktop(std::uint16_t page, std::uint16_t usage) const {
  return down_on_desktop_.count(KeyOf(page, usage)) != 0;
}

std::vector<KeyCode> FilterStage::BoundKeys() const {
  std::vector<KeyCode> keys;
  for (std::size_t at = 0; at + BoundKeyEntry::kSize <= table_.size(); at += BoundKeyEntry::kSize) {
    if (table_[at + 3] == 0) continue;
    keys.push_back(MakeKeyCode(table_[at + 2], static_cast<std::uint16_t>(table_[at] | (table_[at + 1] << 8))));
  }
  return keys;
}

}  // namespace kb::keyd
