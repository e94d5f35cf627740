#include "platform/os/linux/keyd_control.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "contracts/filter_protocol.h"
#include "contracts/keyd_protocol.h"
#include "platform/os/linux/unix_address.h"

namespace kb::os {

namespace {

namespace proto = kb::keyd;

bool SendMessage(int fd, const proto::Message& message) {
  const std::vector<std::uint8_t> bytes = proto::Encode(message);
  if (bytes.empty()) return false;
  for (;;) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

// One message, or nullopt at the end of the connection or on a message that
// is not the protocol's.
std::optional<proto::Message> ReceiveMessage(int fd) {
  std::array<std::uint8_t, proto::kMaxMessageSize + 1> buffer{};
  for (;;) {
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(fd, &header, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || (header.msg_flags & MSG_TRUNC) != 0) return std::nullopt;
    return proto::Parse(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
  }
}

class KeydHandle final : public ControlHandle {
 public:
  KeydHandle(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {
    reader_ = std::thread([this] { Read(); });
  }
  ~KeydHandle() override {
    Close();
    reader_.join();
    ::close(stop_fd_);
    ::close(fd_);
  }
  KeydHandle(const KeydHandle&) = delete;
  KeydHandle& operator=(const KeydHandle&) = delete;

  ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                        AbortSource* abort) override {
    if (input.size() > proto::kMaxPayload) return {ControlStatus::kFailed, 0};
    const auto output_size = static_cast<std::uint32_t>(std::min(output.size(), proto::kMaxPayload));
    // Taken before Raised is tested: a raise from now on wakes the wait
    // below. Released after the lock, which its wake takes.
    const AbortSource::Watch watch(abort, [this] {
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    });
    Pending pending;
    std::uint32_t id = 0;
    {
      std::lock_guard lock(mutex_);
      if (state_ != State::kOpen) return {EndStatus(ControlStatus::kFailed), 0};
      if (abort != nullptr && abort->Raised()) return {ControlStatus::kAborted, 0};
      id = ++next_id_;
      pending_[id] = &pending;
    }
    const bool sent = SendMessage(fd_, proto::Request(id, code, input, output_size));

    std::unique_lock lock(mutex_);
    if (!sent) {
      pending_.erase(id);
      return {EndStatus(ControlStatus::kAborted), 0};
    }
    bool cancelled = false;
    for (;;) {
      changed_.wait(lock, [&] {
        return pending.done || state_ != State::kOpen || (!cancelled && abort != nullptr && abort->Raised());
      });
      if (pending.done || state_ != State::kOpen) break;
      // The service answers the cancel with the request's own reply: an
      // event it completed the request with before the cancel arrived comes
      // back rather than being lost.
      cancelled = true;
      lock.unlock();
      SendMessage(fd_, proto::Cancel(id));
      lock.lock();
    }
    pending_.erase(id);
    if (!pending.done) return {EndStatus(ControlStatus::kAborted), 0};
    switch (pending.status) {
      case proto::ReplyStatus::kCompleted: {
        const std::size_t n = std::min(pending.data.size(), output.size());
        std::copy_n(pending.data.begin(), n, output.begin());
        return {ControlStatus::kCompleted, n};
      }
      case proto::ReplyStatus::kAborted:
        return {ControlStatus::kAborted, 0};
      case proto::ReplyStatus::kFailed:
        break;
    }
    return {ControlStatus::kFailed, 0};
  }

  void Close() override {
    {
      std::lock_guard lock(mutex_);
      if (state_ == State::kOpen) state_ = State::kClosed;
      changed_.notify_all();
    }
    // The service sees the end of the connection at once and resets the
    // filter when this was the program's last one.
    ::shutdown(fd_, SHUT_RDWR);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof one);
  }

 private:
  enum class State { kOpen, kClosed, kLost };
  struct Pending {
    bool done = false;
    proto::ReplyStatus status = proto::ReplyStatus::kFailed;
    std::vector<std::uint8_t> data;
  };

  // The end of a request that the handle's state ended: `when_closed` after
  // this program's Close, kGone once the service has let the connection go.
  // Called with mutex_ held.
  ControlStatus EndStatus(ControlStatus when_closed) const {
    if (state_ == State::kClosed) return when_closed;
    return state_ == State::kLost ? ControlStatus::kGone : ControlStatus::kFailed;
  }

  void Read() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) break;
      if (fds[0].revents == 0) continue;
      const auto message = ReceiveMessage(fd_);
      if (!message || message->kind != proto::MessageKind::kReply) break;
      std::lock_guard lock(mutex_);
      auto it = pending_.find(message->id);
      if (it == pending_.end()) continue;  // a caller gone with its handle's close
      it->second->done = true;
      it->second->status = message->status;
      it->second->data = message->data;
      changed_.notify_all();
    }
    // The service ended, or spoke out of turn: every request fails from here.
    std::lock_guard lock(mutex_);
    if (state_ == State::kOpen) state_ = State::kLost;
    changed_.notify_all();
  }

  const int fd_;
  const int stop_fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kOpen;
  std::uint32_t next_id_ = 0;
  std::map<std::uint32_t, Pending*> pending_;  // the waiting callers' own records
  std::thread reader_;
};

// Closes a descriptor on every path out of Open.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

}  // namespace

std::string KeydSocketPath() {
  const char* path = std::getenv(proto::kSocketEnvironment);
  return path != nullptr && *path != '\0' ? std::string(path) : std::string(proto::kDefaultSocketPath);
}

KeydControlDevices::KeydControlDevices(std::string socket_path, std::chrono::milliseconds hello_wait)
    : path_(std::move(socket_path)), hello_wait_(hello_wait) {}

KeydConnection ConnectToKeyd(const std::string& socket_path, std::chrono::milliseconds wait) {
  const auto address = keyd::UnixAddress(socket_path);
  if (!address) return {-1, ENOENT};

  FdGuard socket{::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)};
  if (socket.fd < 0) return {-1, static_cast<std::uint32_t>(errno)};
  if (const int error = keyd::ConnectWithin(socket.fd, *address, wait); error != 0) {
    // No socket, or one that nobody listens at: the service is not running,
    // which is the driver-absent path.
    if (error == ENOENT || error == ECONNREFUSED) return {-1, ENOENT};
    return {-1, static_cast<std::uint32_t>(error)};
  }
  // The service may refuse and close before the hello arrives (it checks
  // the peer as it accepts): its answer is read all the same.
  const bool said_hello = SendMessage(socket.fd, proto::Hello());
  pollfd ready{socket.fd, POLLIN, 0};
  int polled = 0;
  do {
    polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
  } while (polled < 0 && errno == EINTR);
  if (polled == 0) return {-1, static_cast<std::uint32_t>(said_hello ? ETIMEDOUT : EPROTO)};
  const auto answer = ReceiveMessage(socket.fd);
  if (!answer) return {-1, EPROTO};
  if (answer->kind == proto::MessageKind::kRefused) {
    switch (answer->reason) {
      case proto::RefusalReason::kNotAllowed: return {-1, EACCES};
      case proto::RefusalReason::kBusy: return {-1, EBUSY};
      case proto::RefusalReason::kVersion: return {-1, EPROTO};
    }
  }
  if (answer->kind != proto::MessageKind::kWelcome) return {-1, EPROTO};
  return {socket.Release(), 0};
}

ControlOpenResult KeydControlDevices::Open(std::string_view name, DeviceAccess /*access*/) {
  if (name != kFilterDeviceName) return {nullptr, ENOENT};
  const KeydConnection connection = ConnectToKeyd(path_, hello_wait_);
  if (connection.fd < 0) return {nullptr, connection.error};
  FdGuard socket{connection.fd};

  FdGuard stop{::eventfd(0, EFD_CLOEXEC)};
  if (stop.fd < 0) return {nullptr, static_cast<std::uint32_t>(errno)};
  try {
    auto handle = std::make_unique<KeydHandle>(socket.fd, stop.fd);
    socket.Release();
    stop.Release();
    return {std::move(handle), 0};
  } catch (const std::system_error& e) {
    return {nullptr, static_cast<std::uint32_t>(e.code().value())};
  }
}

}  // namespace kb::os
