#include "keyd/socket_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/os/linux/unix_address.h"

namespace kb::keyd {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

const char* ReasonText(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::kNotAllowed: return "not root, not the seat's active user and not in the group";
    case RefusalReason::kBusy: return "another program holds the filter";
    case RefusalReason::kVersion: return "it speaks another protocol version";
  }
  return "refused";
}

// Whether a service answers at `address`: a second one must not take the
// socket of a first that still holds the keyboard.
bool SomeoneAnswers(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;
  const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // EAGAIN: it is there with a full backlog (busy, or flooded).
  const bool answers = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
  ::close(probe);
  return answers;
}

// Arms a one-shot timer at `when` on the steady clock (CLOCK_MONOTONIC); a
// time point of zero disarms it.
void ArmAt(int timer_fd, std::chrono::steady_clock::time_point when) {
  itimerspec setting{};
  if (when != std::chrono::steady_clock::time_point{}) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    setting.it_value.tv_sec = static_cast<time_t>(seconds.count());
    setting.it_value.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    // Zero would disarm: a time already past fires at once.
    if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
  }
  ::timerfd_settime(timer_fd, TFD_TIMER_ABSTIME, &setting, nullptr);
}

// Closes a connection whose refusal was just sent so that the peer reads it:
// a Unix socket closed with unread messages (a hello under way) resets the
// peer's connection, and the peer's read fails before it reaches the
// refusal. Shut first, so that nothing more comes in, then drained.
void CloseAfterRefusal(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  std::array<std::uint8_t, 64> sink{};
  while (::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT | MSG_TRUNC) > 0) {
  }
  ::close(fd);
}

void DrainTimer(int timer_fd) {
  std::uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t got = ::read(timer_fd, &expirations, sizeof expirations);
}

}  // namespace

bool ReadPeerCredentials(int fd, PeerCredentials& peer) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  peer.pid = cred.pid;
  peer.uid = cred.uid;
  peer.gid = cred.gid;
  peer.groups.clear();

  // SO_PEERCRED names only the primary group; the others come from the
  // kernel too where it can tell them (4.13 and later).
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
      groups.resize(bytes / sizeof(gid_t));
      peer.groups = std::move(groups);
      peer.groups.push_back(peer.gid);
      return true;
    }
    if (errno != ERANGE) break;
    groups.resize(bytes / sizeof(gid_t) + 1);
  }
  // The user's entry: what a login would give; a process that dropped
  // groups since is judged by them still, which only the older kernels do.
  std::array<char, 16384> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(cred.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    int count = 64;
    std::vector<gid_t> list(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, cred.gid, list.data(), &count) < 0) {
      list.resize(static_cast<std::size_t>(count));
      if (::getgrouplist(found->pw_name, cred.gid, list.data(), &count) < 0) count = 0;
    }
    list.resize(static_cast<std::size_t>(std::max(count, 0)));
    peer.groups = std::move(list);
  }
  peer.groups.push_back(peer.gid);
  return true;
}

SocketServer::SocketServer(EventLoop& loop, FilterStage& stage, PeerPolicy& policy, Hooks hooks, Limits limits)
    : loop_(loop), stage_(stage), policy_(policy), hooks_(std::move(hooks)), limits_(limits) {}

SocketServer::~SocketServer() {
  while (!connections_.empty()) Close(connections_.begin()->first, /*notify=*/false);
  for (int timer : {hello_timer_fd_, backoff_timer_fd_}) {
    if (timer < 0) continue;
    loop_.Remove(timer);
    ::close(timer);
  }
  if (listen_fd_ >= 0) {
    loop_.Remove(listen_fd_);
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
  // The lock file stays: removing it would let a third instance lock a new
  // file while a second still holds the old one.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool SocketServer::TakeLock(const std::string& path, std::string* error) {
  const std::string lock_path = path + ".lock";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = Errno("cannot open " + lock_path);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (error) *error = "another kbconfig-keyd holds " + lock_path;
    ::close(fd);
    return false;
  }
  lock_fd_ = fd;
  return true;
}

void SocketServer::Log(const std::string& line) const {
  if (hooks_.log) hooks_.log(line);
}

void SocketServer::LogLimited(uid_t uid, const char* reason, const std::string& line) {
  const std::string passed = limiter_.Pass(std::to_string(uid) + "/" + reason, line);
  if (!passed.empty()) Log(passed);
}

bool SocketServer::Listen(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = Errno(what);
    return false;
  };
  const auto address = UnixAddress(path);
  if (!address) {
    errno = ENAMETOOLONG;
    return fail("socket path " + path);
  }
  // Two instances starting at once are told apart by the lock; one that
  // runs without it (an older build, another lock folder) by its answer.
  if (!TakeLock(path, error)) return false;
  if (SomeoneAnswers(*address)) {
    if (error) *error = "another kbconfig-keyd answers at " + path;
    return false;
  }
  if (!StartTimers()) return fail("cannot make the service's timers");
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail("socket");
  // A socket file left by a service that was killed refuses every bind;
  // only a socket is removed, never another kind of file.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return fail("cannot listen at " + path);
  }
  // Everyone may connect; the hello decides who stays.
  ::chmod(path.c_str(), 0666);
  if (::listen(fd, 16) != 0 || !loop_.Add(fd, EPOLLIN, [this](std::uint32_t) { Accept(); })) {
    const int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = saved;
    return fail("cannot listen at " + path);
  }
  listen_fd_ = fd;
  path_ = path;
  return true;
}

bool SocketServer::StartTimers() {
  hello_timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  backoff_timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  return hello_timer_fd_ >= 0 && backoff_timer_fd_ >= 0 &&
         loop_.Add(hello_timer_fd_, EPOLLIN, [this](std::uint32_t) { OnHelloDeadline(); }) &&
         loop_.Add(backoff_timer_fd_, EPOLLIN, [this](std::uint32_t) { WakeListener(); });
}

void SocketServer::Accept() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors: the waiting connection stays in the backlog and
      // the listener stays readable, so taking it again at once would spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) RestListener();
      return;  // EAGAIN, or a connection that died before it was taken
    }
    Connection connection;
    connection.fd = fd;
    connection.accepted = std::chrono::steady_clock::now();
    if (!ReadPeerCredentials(fd, connection.peer)) {
      LogLimited(static_cast<uid_t>(-1), "unknown", "cannot tell who connected; closing the connection");
      ::close(fd);
      continue;
    }
    if (!Admit(connection)) continue;
    const ConnectionId id = ++next_id_;
    if (!loop_.Add(fd, EPOLLIN, [this, id](std::uint32_t) { Receive(id); })) {
      ::close(fd);
      continue;
    }
    connections_.emplace(id, std::move(connection));
    ArmHelloDeadline();
  }
}

// Whether a new connection may wait for its hello: a peer the policy
// refuses is told so and closed at once, and a user who already has many
// connections waiting gets no more.
bool SocketServer::Admit(Connection& connection) {
  if (!policy_.Allowed(connection.peer)) {
    Refuse(0, connection, RefusalReason::kNotAllowed);
    return false;
  }
  std::size_t unjoined = 0, of_user = 0;
  for (const auto& [id, other] : connections_) {
    if (other.joined) continue;
    ++unjoined;
    if (other.peer.uid == connection.peer.uid) ++of_user;
  }
  if (unjoined < limits_.max_unjoined && of_user < limits_.max_unjoined_per_uid) return true;
  ::close(connection.fd);
  return false;
}

void SocketServer::RestListener() {
  if (listener_resting_) return;
  listener_resting_ = true;
  loop_.Remove(listen_fd_);
  ArmAt(backoff_timer_fd_, std::chrono::steady_clock::now() + limits_.accept_backoff);
  ++listener_rests_;
  LogLimited(0, "descriptors", "out of file descriptors: not taking connections for a moment");
}

void SocketServer::WakeListener() {
  DrainTimer(backoff_timer_fd_);
  if (!listener_resting_) return;
  listener_resting_ = false;
  loop_.Add(listen_fd_, EPOLLIN, [this](std::uint32_t) { Accept(); });
  Accept();
}

void SocketServer::ArmHelloDeadline() {
  std::chrono::steady_clock::time_point earliest{};
  for (const auto& [id, connection] : connections_) {
    if (connection.joined) continue;
    if (earliest == std::chrono::steady_clock::time_point{} || connection.accepted < earliest) {
      earliest = connection.accepted;
    }
  }
  ArmAt(hello_timer_fd_, earliest == std::chrono::steady_clock::time_point{} ? earliest
                                                                            : earliest + limits_.hello_deadline);
}

void SocketServer::OnHelloDeadline() {
  DrainTimer(hello_timer_fd_);
  const auto now = std::chrono::steady_clock::now();
  std::vector<ConnectionId> late;
  for (const auto& [id, connection] : connections_) {
    if (!connection.joined && connection.accepted + limits_.hello_deadline <= now) late.push_back(id);
  }
  for (ConnectionId id : late) Close(id);
  ArmHelloDeadline();
}

void SocketServer::Refuse(ConnectionId id, Connection& connection, RefusalReason reason) {
  // A program that keeps trying (it reconnects at intervals while its user
  // is away from the seat) is logged once, not at every try.
  if (logged_refusals_.insert({connection.peer.uid, reason}).second) {
    Log("refused a connection from uid " + std::to_string(connection.peer.uid) + " (pid " +
        std::to_string(connection.peer.pid) + "): " + ReasonText(reason) +
        "; further refusals of this user for this reason are not logged until the seat changes");
  }
  SendTo(connection, Refused(reason));
  if (id == 0) return CloseAfterRefusal(connection.fd);
  loop_.Remove(connection.fd);
  CloseAfterRefusal(std::exchange(connection.fd, -1));
  Close(id, /*notify=*/false);
}

void SocketServer::Receive(ConnectionId id) {
  std::array<std::uint8_t, kMaxMessageSize + 1> buffer{};
  for (;;) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(it->second.fd, &header, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) return Close(id);  // the program closed, ended or died
    // A message too long for the buffer is cut by the kernel: the peer does
    // not speak the protocol.
    const auto message = (header.msg_flags & MSG_TRUNC) != 0
                             ? std::nullopt
                             : Parse(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    if (!message) {
      LogLimited(it->second.peer.uid, "malformed",
                 "a program of uid " + std::to_string(it->second.peer.uid) +
                     " sent a malformed message; closing its connection");
      return Close(id);
    }
    OnMessage(id, it->second, *message);
  }
}

void SocketServer::OnMessage(ConnectionId id, Connection& connection, const Message& message) {
  if (!connection.joined) {
    if (message.kind != MessageKind::kHello) return Close(id);
    std::optional<RefusalReason> refusal;
    if (message.version != kProtocolVersion) {
      refusal = RefusalReason::kVersion;
    } else if (!policy_.Allowed(connection.peer)) {
      refusal = RefusalReason::kNotAllowed;
    } else if (!Join(id, connection)) {
      refusal = RefusalReason::kBusy;
    }
    if (refusal) return Refuse(id, connection, *refusal);
    connection.joined = true;
    ArmHelloDeadline();
    if (hooks_.joined) hooks_.joined();
    std::erase_if(logged_refusals_, [&](const auto& logged) { return logged.first == connection.peer.uid; });
    if (!SendTo(connection, Welcome())) Close(id);
    return;
  }
  if (message.kind == MessageKind::kOutputReport) {
    // Typed only for a connection whose peer the policy let in and still
    // does: the virtual keyboard's node is root's alone.
    const bool typed = hooks_.output_report && hooks_.output_report(message.data);
    if (!SendTo(connection, Reply(message.id, typed ? ReplyStatus::kCompleted : ReplyStatus::kFailed))) Close(id);
    return;
  }
  if (message.kind != MessageKind::kRequest && message.kind != MessageKind::kCancel) return Close(id);
  std::vector<OutgoingReply> replies;
  stage_.Handle(id, message, replies);
  Send(replies);
}

bool SocketServer::SendTo(Connection& connection, const Message& message) {
  const std::vector<std::uint8_t> bytes = Encode(message);
  // Never blocks: a program that does not read its replies loses its
  // connection rather than stopping the keyboard.
  const ssize_t sent = ::send(connection.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return sent == static_cast<ssize_t>(bytes.size());
}

void SocketServer::Send(const std::vector<OutgoingReply>& replies) {
  std::vector<ConnectionId> failed;
  for (const OutgoingReply& reply : replies) {
    auto it = connections_.find(reply.connection);
    if (it == connections_.end()) continue;
    if (!SendTo(it->second, reply.message)) failed.push_back(reply.connection);
  }
  for (ConnectionId id : failed) Close(id);
}

void SocketServer::Close(ConnectionId id, bool notify) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  if (it->second.fd >= 0) {
    loop_.Remove(it->second.fd);
    ::close(it->second.fd);
  }
  const bool joined = it->second.joined;
  connections_.erase(it);
  if (joined && stage_.Leave(id) && notify && hooks_.filter_released) hooks_.filter_released();
}

bool SocketServer::Key(const KeyChange& change) {
  std::vector<OutgoingReply> replies;
  const bool was_stalled = stage_.Stalled();
  const bool forward = stage_.Key(change, replies);
  if (!was_stalled && stage_.Stalled()) {
    Log("the program holding the filter stopped reading its keys: every key reaches the desktop until it "
        "reads again");
  }
  Send(replies);
  return forward;
}

void SocketServer::KeyboardGone() {
  std::vector<OutgoingReply> replies;
  stage_.KeyboardGone(replies);
  Send(replies);
}

bool SocketServer::Join(ConnectionId id, const Connection& connection) {
  const auto program = static_cast<std::uint64_t>(connection.peer.pid);
  // Even the holder's connections are counted: descriptors are the
  // service's, and others must still be able to reach it.
  if (stage_.ConnectionCount() >= limits_.max_joined && stage_.Holder() == program) return false;
  if (stage_.Join(id, program)) return true;
  if (!policy_.AtSeat(connection.peer)) return false;
  // A holder from another seat (a member of the group elsewhere) gives way
  // to the user sitting at the keyboard.
  std::vector<ConnectionId> holders;
  for (const auto& [other_id, other] : connections_) {
    if (!other.joined || other_id == id) continue;
    if (policy_.AtSeat(other.peer)) return false;
    holders.push_back(other_id);
  }
  for (ConnectionId other_id : holders) Close(other_id);
  Log("the user at the seat (uid " + std::to_string(connection.peer.uid) +
      ") took the filter from a program of a user who is not");
  return stage_.Join(id, program);
}

void SocketServer::DropAll() {
  while (!connections_.empty()) Close(connections_.begin()->first);
}

void SocketServer::Recheck() {
  logged_refusals_.clear();
  std::vector<ConnectionId> gone;
  for (const auto& [id, connection] : connections_) {
    if (!policy_.Allowed(connection.peer)) gone.push_back(id);
  }
  for (ConnectionId id : gone) {
    Log("closed the connection of uid " + std::to_string(connections_.at(id).peer.uid) +
        ": no longer allowed (the seat's active user changed)");
    Close(id);
  }
}

}  // namespace kb::keyd
