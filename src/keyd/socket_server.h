#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "keyd/event_loop.h"
#include "contracts/filter_stage.h"
#include "keyd/service_log.h"

namespace kb::keyd {

// Who is at the other end of a connection, as the kernel vouches for it.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // every group of the peer, the primary one too
};

// Decides who may connect: the key strokes of the keyboard pass through here.
class PeerPolicy {
 public:
  virtual ~PeerPolicy() = default;
  virtual bool Allowed(const PeerCredentials& peer) = 0;
  // Whether the peer is the user at the keyboard's seat: such a user may
  // take the filter from a holder who is not.
  virtual bool AtSeat(const PeerCredentials& /*peer*/) { return false; }
};

// What a crowd of connections may cost: a local user who opens many and
// never says hello must neither run the service out of descriptors nor
// keep the seat's user out.
struct SocketLimits {
  // A connection that has not said hello by then is closed.
  std::chrono::milliseconds hello_deadline{2000};
  // Connections that have not said hello yet, in all and per user.
  std::size_t max_unjoined = 64;
  std::size_t max_unjoined_per_uid = 8;
  // Connections of the program holding the filter (it needs four).
  std::size_t max_joined = 32;
  // How long the listener rests when the service is out of descriptors.
  std::chrono::milliseconds accept_backoff{250};
};

// The service's socket: accepts programs, checks each peer, and carries
// messages between them and the filter stage. Runs on its event loop's
// thread; every method is called there (or before the loop runs).
class SocketServer {
 public:
  struct Hooks {
    // The holder's last connection closed: the filter was reset.
    std::function<void()> filter_released;
    // One line for the service's log (never any key data).
    std::function<void(const std::string&)> log;
    // An output report for the virtual keyboard from a connection that
    // joined; whether it typed.
    std::function<bool(std::span<const std::uint8_t>)> output_report;
    // A connection joined (a program took the filter, or added a handle).
    std::function<void()> joined;
  };

  using Limits = SocketLimits;

  SocketServer(EventLoop& loop, FilterStage& stage, PeerPolicy& policy, Hooks hooks, Limits limits = {});
  // Closes every connection (without calling filter_released) and the
  // socket, and removes its file.
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // Listens at `path`, replacing a stale socket file left there. Refuses
  // while another instance holds `path`.lock or answers at `path`. The file
  // is open to everyone: each peer is checked when it says hello.
  bool Listen(const std::string& path, std::string* error);

  // A key change of the keyboard, reported to the holder; whether it goes
  // on to the desktop.
  bool Key(const KeyChange& change);
  // The keyboard went away: the holder hears the releases of its keys that
  // were down.
  void KeyboardGone();
  // Closes the connections of peers the policy no longer allows (the seat's
  // active user changed).
  void Recheck();
  // Closes every connection (the panic chord): the holder lets go.
  void DropAll();

  std::size_t ConnectionCount() const { return connections_.size(); }
  // How often the listener rested for want of descriptors.
  std::size_t ListenerRests() const { return listener_rests_; }

 private:
  struct Connection {
    int fd = -1;
    PeerCredentials peer;
    bool joined = false;
    std::chrono::steady_clock::time_point accepted;
  };

  bool TakeLock(const std::string& path, std::string* error);
  bool StartTimers();
  void Accept();
  bool Admit(Connection& connection);
  void RestListener();
  void WakeListener();
  void ArmHelloDeadline();
  void OnHelloDeadline();
  void Refuse(ConnectionId id, Connection& connection, RefusalReason reason);
  // Joins the connection to the filter; the user at the seat takes it from
  // a holder who is not. False when another program keeps it.
  bool Join(ConnectionId id, const Connection& connection);
  void Receive(ConnectionId id);
  void OnMessage(ConnectionId id, Connection& connection, const Message& message);
  void Send(const std::vector<OutgoingReply>& replies);
  bool SendTo(Connection& connection, const Message& message);
  void Close(ConnectionId id, bool notify = true);
  void Log(const std::string& line) const;
  // A line that a peer can cause at will: at most a few per user and
  // reason a minute.
  void LogLimited(uid_t uid, const char* reason, const std::string& line);

  EventLoop& loop_;
  FilterStage& stage_;
  PeerPolicy& policy_;
  Hooks hooks_;
  Limits limits_;
  int listen_fd_ = -1;
  int lock_fd_ = -1;
  int hello_timer_fd_ = -1;
  int backoff_timer_fd_ = -1;
  bool listener_resting_ = false;
  std::size_t listener_rests_ = 0;
  std::string path_;
  ConnectionId next_id_ = 0;
  std::map<ConnectionId, Connection> connections_;
  // Refusals already logged, by user and reason; forgotten when the seat
  // changes or the user gets in.
  std::set<std::pair<uid_t, RefusalReason>> logged_refusals_;
  LogLimiter limiter_{5, std::chrono::seconds(60)};
};

// The peer of a connected Unix socket: SO_PEERCRED, and every group through
// SO_PEERGROUPS (or, on kernels without it, the groups of the user's entry).
bool ReadPeerCredentials(int fd, PeerCredentials& peer);

}  // namespace kb::keyd
