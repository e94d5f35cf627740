/*
 * Serves the filter over a Unix SOCK_SEQPACKET socket driven by the event loop: Listen registers
 * the listener, Accept reads each peer's credentials and registers the connection, and Receive
 * drains its messages into OnMessage. A connection's first message must be a hello that passes the
 * version, the PeerPolicy and FilterStage::Join, in that order; after that only requests and
 * cancels go to the stage. Every reply, whether from a request, a key (Key) or a lost keyboard
 * (KeyboardGone), goes out through Send, which closes any connection that cannot take it.
 * Connections live in connections_ under ids that only grow, and logged_refusals_ limits refusal
 * logging to once per uid and reason.
 */
#include "platform/os/linux/keyd/socket_server.h"

#include <grp.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/os/linux/keyd/unix_address.h"

namespace kb::keyd {

namespace {

// Reads errno when called, so callers that close or unlink first must put the original errno back,
// as Listen does.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

const char* ReasonText(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::kNotAllowed: return "not root, not the seat's active user and not in the group";
    case RefusalReason::kBusy: return "another program holds the filter";
    case RefusalReason::kVersion: return "it speaks another protocol version";
  }
  // Reached only for a value outside the three enumerators.
  return "refused";
}

}  // namespace

// Always succeeds once SO_PEERCRED gives a full ucred; if every group lookup fails, groups holds
// just the primary gid.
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
  // At most two tries: 64 entries first, then, on ERANGE, the size the kernel wrote into `bytes`
  // plus one entry.
  for (int attempt = 0; attempt < 2; ++attempt) {
    socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
      groups.resize(bytes / sizeof(gid_t));
      peer.groups = std::move(groups);
      peer.groups.push_back(peer.gid);
      return true;
    }
    // Any other error, such as a kernel without SO_PEERGROUPS, falls through to the password
    // database.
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
    // On a list too small, getgrouplist fails and sets `count` to the size it needs, so one retry
    // with that size is enough; a second failure leaves no supplementary groups.
    if (::getgrouplist(found->pw_name, cred.gid, list.data(), &count) < 0) {
      list.resize(static_cast<std::size_t>(count));
      if (::getgrouplist(found->pw_name, cred.gid, list.data(), &count) < 0) count = 0;
    }
    list.resize(static_cast<std::size_t>(std::max(count, 0)));
    peer.groups = std::move(list);
  }
  // The primary gid is added on this path too, including when the uid has no passwd entry.
  peer.groups.push_back(peer.gid);
  return true;
}

SocketServer::SocketServer(EventLoop& loop, FilterStage& stage, PeerPolicy& policy, Hooks hooks)
    : loop_(loop), stage_(stage), policy_(policy), hooks_(std::move(hooks)) {}

SocketServer::~SocketServer() {
  while (!connections_.empty()) Close(connections_.begin()->first, /*notify=*/false);
  if (listen_fd_ >= 0) {
    loop_.Remove(listen_fd_);
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
}

void SocketServer::Log(const std::string& line) const {
  if (hooks_.log) hooks_.log(line);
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
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail("socket");
  // A socket file left by a service that was killed refuses every bind;
  // only a socket is removed, never another kind of file.
  struct stat info {};
  // The path is unlinked before bind because bind fails on any existing file.
  if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return fail("cannot listen at " + path);
  }
  // Everyone may connect; the hello decides who stays.
  ::chmod(path.c_str(), 0666);
  // On failure the bound file is unlinked too, so no dead socket is left behind.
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

void SocketServer::Accept() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // Non-blocking accept4 lets the loop take every pending connection per readiness event and
    // stop at EAGAIN.
    if (fd < 0) return;  // EAGAIN, or a connection that died before it was taken
    Connection connection;
    connection.fd = fd;
    if (!ReadPeerCredentials(fd, connection.peer)) {
      Log("cannot tell who connected; closing the connection");
      ::close(fd);
      continue;
    }
    // Ids start at 1 and are never reused, so a loop callback for a closed connection finds
    // nothing in connections_ and returns.
    const ConnectionId id = ++next_id_;
    if (!loop_.Add(fd, EPOLLIN, [this, id](std::uint32_t) { Receive(id); })) {
      ::close(fd);
      continue;
    }
    connections_.emplace(id, std::move(connection));
  }
}

void SocketServer::Receive(ConnectionId id) {
  // One byte more than the largest message, and MSG_TRUNC below, together reject anything
  // oversized.
  std::array<std::uint8_t, kMaxMessageSize + 1> buffer{};
  for (;;) {
    // Looked up again each pass because OnMessage may have closed and erased this connection.
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(it->second.fd, &header, MSG_DONTWAIT);
    // The socket is drained; the loop calls again on the next message.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) return Close(id);  // the program closed, ended or died
    // A message too long for the buffer is cut by the kernel: the peer does
    // not speak the protocol.
    const auto message = (header.msg_flags & MSG_TRUNC) != 0
                             ? std::nullopt
                             : Parse(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    if (!message) {
      Log("a program sent a malformed message; closing its connection");
      return Close(id);
    }
    OnMessage(id, it->second, *message);
  }
}

void SocketServer::OnMessage(ConnectionId id, Connection& connection, const Message& message) {
  if (!connection.joined) {
    // A first message other than hello closes without a reply; being unjoined, the stage is not
    // told.
    if (message.kind != MessageKind::kHello) return Close(id);
    std::optional<RefusalReason> refusal;
    // Order matters: a wrong version is reported as kVersion even for a peer the policy would
    // refuse, and Join is tried only for an allowed peer.
    if (message.version != kProtocolVersion) {
      refusal = RefusalReason::kVersion;
    } else if (!policy_.Allowed(connection.peer)) {
      refusal = RefusalReason::kNotAllowed;
    } else if (!stage_.Join(id, static_cast<std::uint64_t>(connection.peer.pid))) {
      refusal = RefusalReason::kBusy;
    }
    if (refusal) {
      // A program that keeps trying (it reconnects at intervals while its
      // user is away from the seat) is logged once, not at every try.
      if (logged_refusals_.insert({connection.peer.uid, *refusal}).second) {
        Log("refused a connection from uid " + std::to_string(connection.peer.uid) + " (pid " +
            std::to_string(connection.peer.pid) + "): " + ReasonText(*refusal) +
            "; further refusals of this user for this reason are not logged until the seat changes");
      }
      SendTo(connection, Refused(*refusal));
      return Close(id, /*notify=*/false);
    }
    connection.joined = true;
    // Once this user joins, its later refusals are logged again.
    std::erase_if(logged_refusals_, [&](const auto& logged) { return logged.first == connection.peer.uid; });
    // Closing with notify here lets the stage's Leave run, since the connection is already joined.
    if (!SendTo(connection, Welcome())) Close(id);
    return;
  }
  // A second hello or any other kind after joining ends the connection.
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
  // A partial send counts as failure, since a cut message would not parse.
  return sent == static_cast<ssize_t>(bytes.size());
}

void SocketServer::Send(const std::vector<OutgoingReply>& replies) {
  std::vector<ConnectionId> failed;
  for (const OutgoingReply& reply : replies) {
    auto it = connections_.find(reply.connection);
    if (it == connections_.end()) continue;
    if (!SendTo(it->second, reply.message)) failed.push_back(reply.connection);
  }
  // Closing after the loop is safe even with an id listed twice, because Close ignores ids it no
  // longer has.
  for (ConnectionId id : failed) Close(id);
}

void SocketServer::Close(ConnectionId id, bool notify) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  loop_.Remove(it->second.fd);
  ::close(it->second.fd);
  const bool joined = it->second.joined;
  connections_.erase(it);
  // filter_released fires only when a joined connection's Leave reports a release and the caller
  // asked to notify.
  if (joined && stage_.Leave(id) && notify && hooks_.filter_released) hooks_.filter_released();
}

bool SocketServer::Key(const KeyChange& change) {
  std::vector<OutgoingReply> replies;
  // The stage decides whether the key still reaches the desktop; its replies go out before the
  // verdict is returned.
  const bool forward = stage_.Key(change, replies);
  Send(replies);
  return forward;
}

void SocketServer::KeyboardGone() {
  std::vector<OutgoingReply> replies;
  stage_.KeyboardGone(replies);
  Send(replies);
}

void SocketServer::Recheck() {
  logged_refusals_.clear();
  // Ids are gathered first because Close erases from connections_, which would break the range
  // loop.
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
