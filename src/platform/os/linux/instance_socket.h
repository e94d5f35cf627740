#pragma once
// One running program per user: the first start listens on a Unix socket
// in a folder of the user's own (GateFolder: $XDG_RUNTIME_DIR, else a
// private folder in /tmp); a later start connects to it, says "show" and
// ends. Another user can neither put a socket there that answers for the
// program nor reach the one that is there.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kb::os {

class InstanceSocket {
 public:
  enum class Outcome {
    kFirst,         // listening: later starts are heard
    kOtherRunning,  // another instance answered and was asked to show
    kUnavailable,   // no socket could be made; runs without the check
  };

  // The socket `name` in `folder`; nullopt folder: there is none to use.
  InstanceSocket(std::optional<std::filesystem::path> folder, std::string name);
  // Stops listening and removes the socket's file.
  ~InstanceSocket();
  InstanceSocket(const InstanceSocket&) = delete;
  InstanceSocket& operator=(const InstanceSocket&) = delete;

  // Asks a running instance to show, or takes its place. Starts at the same
  // moment take turns, so that one listens before the other asks. A file
  // that nobody answers on (left by a run that crashed) is replaced.
  // `patience` bounds each wait.
  Outcome Acquire(std::chrono::milliseconds patience);
  // The listening descriptor, readable when a later start calls; -1 until
  // Acquire gives kFirst.
  int ListeningFd() const { return listener_; }
  // Takes every call waiting; how many there were.
  int TakeCalls();
  // Where the socket is, for messages ("" without a folder).
  std::string Path() const;

 private:
  bool AskToShow(std::chrono::milliseconds patience) const;
  bool Listen();

  std::optional<std::filesystem::path> folder_;
  std::string name_;
  int listener_ = -1;
  std::uint64_t bound_device_ = 0;  // the file bound to, to know it later
  std::uint64_t bound_inode_ = 0;
};

}  // namespace kb::os
