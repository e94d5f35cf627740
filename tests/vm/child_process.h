#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kbvm {

struct Outcome {
  int code = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A program started with its standard streams on pipes. The destructor
// waits for it.
class ChildProcess {
 public:
  // `uid`: run as this user (the caller is root).
  ChildProcess(const std::vector<std::string>& args, const std::string& input = "",
               std::optional<uid_t> uid = std::nullopt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // True once the program has ended (its output is then read by Wait).
  bool Exited();
  Outcome Wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool waited_ = false;
  std::optional<int> status_;
  Outcome outcome_;
};

Outcome Run(const std::vector<std::string>& args, const std::string& input = "",
            std::optional<uid_t> uid = std::nullopt);

}  // namespace kbvm
