#include "platform/os/linux/instance_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/os/linux/unix_address.h"

namespace kb::os {
namespace {

// A start's turn: an exclusive lock on the file "<socket>.turn", tried until
// the patience is spent. The kernel drops the lock with the file, so a
// start that dies never keeps the others waiting.
class Turn {
 public:
  Turn(const std::filesystem::path& file, std::chrono::milliseconds patience)
      : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
        ::close(std::exchange(fd_, -1));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Turn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

InstanceSocket::InstanceSocket(std::optional<std::filesystem::path> folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

InstanceSocket::~InstanceSocket() {
  if (listener_ < 0) return;
  // Removed only while it is still this instance's: a later start that
  // found it silent may have put its own in its place.
  struct stat now {};
  if (::lstat(Path().c_str(), &now) == 0 && now.st_dev == bound_device_ && now.st_ino == bound_inode_)
    ::unlink(Path().c_str());
  ::close(listener_);
}

std::string InstanceSocket::Path() const { return folder_ ? (*folder_ / name_).string() : std::string(); }

InstanceSocket::Outcome InstanceSocket::Acquire(std::chrono::milliseconds patience) {
  if (listener_ >= 0) return Outcome::kFirst;
  if (!folder_) return Outcome::kUnavailable;
  const Turn turn(*folder_ / (name_ + ".turn"), patience * 2);
  if (AskToShow(patience)) return Outcome::kOtherRunning;
  // Nobody answers: no socket, or one left by a run that crashed.
  ::unlink(Path().c_str());
  if (Listen()) return Outcome::kFirst;
  // Without the turn, another start may have listened in the meantime.
  if (!turn.Held() && AskToShow(patience)) return Outcome::kOtherRunning;
  return Outcome::kUnavailable;
}

bool InstanceSocket::AskToShow(std::chrono::milliseconds patience) const {
  const std::optional<sockaddr_un> address = keyd::UnixAddress(Path());
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int error = keyd::ConnectWithin(fd, *address, patience);
  // A full backlog past the patience is an instance that takes no calls
  // now, still there: its socket must not be taken from it.
  if (error == 0) {
    static constexpr char kShow[] = "show\n";
    [[maybe_unused]] const ssize_t sent = ::send(fd, kShow, sizeof kShow - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ::close(fd);
  return error == 0 || error == ETIMEDOUT;
}

bool InstanceSocket::Listen() {
  const std::optional<sockaddr_un> address = keyd::UnixAddress(Path());
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    ::close(fd);
    return false;
  }
  struct stat bound {};
  if (::listen(fd, 16) != 0 || ::lstat(Path().c_str(), &bound) != 0) {
    ::unlink(Path().c_str());
    ::close(fd);
    return false;
  }
  bound_device_ = bound.st_dev;
  bound_inode_ = bound.st_ino;
  listener_ = fd;
  return true;
}

int InstanceSocket::TakeCalls() {
  int calls = 0;
  for (;;) {
    const int call = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (call < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return calls;  // EAGAIN: none left
    }
    // What it says does not matter: a later start wants this window.
    ::close(call);
    ++calls;
  }
}

}  // namespace kb::os
