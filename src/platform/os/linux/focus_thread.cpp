#include "platform/os/linux/focus_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

namespace kb::os {
namespace {

// What the thread needs; it keeps it alive for as long as it runs, which
// may outlast the subscription when that is dropped from its own callback.
struct FocusThreadState {
  std::unique_ptr<FocusConnection> connection;
  std::function<void(const FocusedWindow&)> changed;
  std::atomic<bool> stopping{false};
  int stop_fd = -1;

  ~FocusThreadState() {
    if (stop_fd >= 0) ::close(stop_fd);
  }

  void Report(const FocusedWindow& window) {
    if (!stopping.load()) changed(window);
  }

  // False when the stop signal came, or the connection failed.
  bool Wait() {
    pollfd fds[2] = {{connection->Fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) >= 0) break;
      if (errno != EINTR) return false;
    }
    return fds[1].revents == 0 && (fds[0].revents & POLLNVAL) == 0;
  }

  void Run() {
    FocusedWindow last = connection->Current();
    Report(last);
    while (Wait()) {
      if (!connection->Pump()) {
        // Nothing is known to be in front once the desktop is gone.
        if (last != FocusedWindow{}) Report(FocusedWindow{});
        return;
      }
      FocusedWindow now = connection->Current();
      if (now == last) continue;
      last = std::move(now);
      Report(last);
    }
  }
};

class FocusThreadSubscription final : public FocusSubscription {
 public:
  FocusThreadSubscription(std::shared_ptr<FocusThreadState> state, std::thread thread)
      : state_(std::move(state)), thread_(std::move(thread)) {}
  ~FocusThreadSubscription() override {
    state_->stopping.store(true);
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of overflow.
    [[maybe_unused]] const ssize_t written = ::write(state_->stop_fd, &one, sizeof one);
    // From inside its own callback the join would wait for itself.
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  FocusThreadSubscription(const FocusThreadSubscription&) = delete;
  FocusThreadSubscription& operator=(const FocusThreadSubscription&) = delete;

 private:
  std::shared_ptr<FocusThreadState> state_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<FocusSubscription> StartFocusThread(
    std::unique_ptr<FocusConnection> connection, std::function<void(const FocusedWindow&)> changed) {
  if (!connection) return nullptr;
  auto state = std::make_shared<FocusThreadState>();
  state->connection = std::move(connection);
  state->changed = std::move(changed);
  state->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stop_fd < 0) return nullptr;
  try {
    std::thread thread([state] { state->Run(); });
    return std::make_unique<FocusThreadSubscription>(std::move(state), std::move(thread));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

}  // namespace kb::os
