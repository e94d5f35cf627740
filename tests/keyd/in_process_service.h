#pragma once
// The companion service's socket side, run in the test process on a thread
// of its own: the real socket server and filter stage, with a keyboard the
// test types on and a desktop that records what reached it.
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keyd/event_loop.h"
#include "contracts/filter_stage.h"
#include "keyd/socket_server.h"

namespace kb::keyd::testing {

// Allows whoever the test says; everyone by default.
class TestPolicy final : public PeerPolicy {
 public:
  bool Allowed(const PeerCredentials& peer) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(peer);
    return allow_ ? allow_(peer) : true;
  }
  bool AtSeat(const PeerCredentials& peer) override {
    std::lock_guard lock(mutex_);
    return at_seat_ ? at_seat_(peer) : false;
  }
  void Set(std::function<bool(const PeerCredentials&)> allow) {
    std::lock_guard lock(mutex_);
    allow_ = std::move(allow);
  }
  void SetAtSeat(std::function<bool(const PeerCredentials&)> at_seat) {
    std::lock_guard lock(mutex_);
    at_seat_ = std::move(at_seat);
  }
  std::vector<PeerCredentials> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::function<bool(const PeerCredentials&)> allow_;
  std::function<bool(const PeerCredentials&)> at_seat_;
  std::vector<PeerCredentials> seen_;
};

class InProcessService {
 public:
  explicit InProcessService(SocketServer::Limits limits = {});
  ~InProcessService();
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

  bool Listening() const { return listening_; }
  const std::string& SocketPath() const { return socket_path_; }
  TestPolicy& Policy() { return policy_; }

  // Types a key change and returns once the service has handled it.
  void InjectKey(const KeyChange& change);
  std::vector<KeyChange> ReachedDesktop();
  // Runs `task` on the service's thread and returns its result.
  template <class F>
  auto OnLoop(F task) -> decltype(task()) {
    std::packaged_task<decltype(task())()> packaged(std::move(task));
    auto result = packaged.get_future();
    loop_.Post([&packaged] { packaged(); });
    return result.get();
  }
  FilterStage& Stage() { return stage_; }  // on the loop only
  SocketServer& Server() { return *server_; }  // on the loop only
  int FilterReleasedCount();
  // The output reports the virtual keyboard typed, in order.
  std::vector<std::vector<std::uint8_t>> Typed();
  std::vector<std::string> Log();

 private:
  std::filesystem::path folder_;
  std::string socket_path_;
  EventLoop loop_;
  FilterStage stage_;
  TestPolicy policy_;
  std::unique_ptr<SocketServer> server_;
  bool listening_ = false;
  std::mutex mutex_;  // guards reached_, typed_, released_, log_
  std::vector<KeyChange> reached_;
  std::vector<std::vector<std::uint8_t>> typed_;
  int released_ = 0;
  std::vector<std::string> log_;
  std::thread thread_;
};

}  // namespace kb::keyd::testing
