#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace kb::keyd {

// One thread's epoll loop: callbacks run on the thread that calls Run, one
// at a time, so what they touch needs no lock. Post and Stop may be called
// from any thread.
class EventLoop {
 public:
  using Callback = std::function<void(std::uint32_t events)>;

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  bool Ok() const { return epoll_fd_ >= 0 && wake_fd_ >= 0; }

  // Watches `fd` (not owned) for `events` (EPOLLIN, ...). From the loop's
  // thread, or before Run.
  bool Add(int fd, std::uint32_t events, Callback callback);
  // Stops watching `fd`; a callback of it that is due in this round is not
  // called. Safe from inside any callback, the fd's own included.
  void Remove(int fd);

  // Runs `task` on the loop's thread, in posting order.
  void Post(std::function<void()> task);
  // Ends Run after the callback under way; a Stop before Run ends the next
  // Run at once.
  void Stop();
  // Runs until Stop; false when waiting failed.
  bool Run();

 private:
  void RunPosted();

  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  // The callbacks by fd; shared so that one removed while it runs lives to
  // its end.
  std::map<int, std::shared_ptr<Callback>> watched_;
  std::mutex mutex_;  // guards posted_ and stop_
  std::deque<std::function<void()>> posted_;
  bool stop_ = false;
};

}  // namespace kb::keyd
