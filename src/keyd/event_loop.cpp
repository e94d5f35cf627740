/*
 * Runs a single-threaded epoll loop over watched file descriptors plus an eventfd through which
 * other threads post tasks or ask it to stop. Add and Remove change watched_ without taking the
 * mutex, while Post and Stop take it and then write to the eventfd. Run waits, drains posted tasks
 * when the eventfd is ready and calls each ready fd's callback.
 */
#include "keyd/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace kb::keyd {

EventLoop::EventLoop()
    : epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (epoll_fd_ >= 0 && wake_fd_ >= 0) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_fd_;
    // On failure the eventfd is closed and set to -1, so the destructor does not close it again.
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &event) != 0) {
      ::close(wake_fd_);
      wake_fd_ = -1;
    }
  }
}

EventLoop::~EventLoop() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

bool EventLoop::Add(int fd, std::uint32_t events, Callback callback) {
  // A second Add of a watched fd is refused; Remove it first.
  if (!Ok() || fd < 0 || watched_.count(fd) != 0) return false;
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
  // Held by shared_ptr so Run keeps the callback alive while it runs, even if it removes its own
  // fd.
  watched_[fd] = std::make_shared<Callback>(std::move(callback));
  return true;
}

void EventLoop::Remove(int fd) {
  // Removing an unwatched fd does nothing.
  if (watched_.erase(fd) == 0) return;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

void EventLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  // The eventfd adds 1 to its counter; several posts before the loop wakes give one wakeup whose
  // tasks all run.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

void EventLoop::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

void EventLoop::RunPosted() {
  std::uint64_t count = 0;
  // Reading resets the counter to zero, so the fd is not ready again until the next Post or Stop.
  [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    // Runs outside the lock, so a task may Post again; tasks posted meanwhile are taken in this
    // same call.
    task();
  }
}

bool EventLoop::Run() {
  if (!Ok()) return false;
  std::array<epoll_event, 32> events{};
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) {
        // Cleared so Run can be called again later. Stop is seen only before each wait, so the
        // current round's callbacks finish first.
        stop_ = false;
        return true;
      }
    }
    // Waits without a timeout for up to 32 ready fds per round.
    const int n = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any error but an interrupted wait ends the loop with false.
      return false;
    }
    for (int i = 0; i < n; ++i) {
      const int fd = events[static_cast<std::size_t>(i)].data.fd;
      if (fd == wake_fd_) {
        RunPosted();
        continue;
      }
      // Looked up again for each event: an earlier callback of this round
      // may have removed this fd (and its number may even be reused).
      auto it = watched_.find(fd);
      if (it == watched_.end()) continue;
      const std::shared_ptr<Callback> callback = it->second;
      (*callback)(events[static_cast<std::size_t>(i)].events);
    }
  }
}

}  // namespace kb::keyd
