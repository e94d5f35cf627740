/*
 * Runs a program with its standard streams on pipes, optionally as another user. The constructor
 * forks, writes all input at once and closes stdin; Wait drains both output pipes with poll until
 * each ends, then reaps the child. Exited reaps without blocking and caches the status so Wait
 * does not reap twice.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kbvm {

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::string& input,
                           std::optional<uid_t> uid) {
  int in[2], out[2], err[2];
  // On pipe failure pid_ stays -1, and Exited and Wait report a finished process with the default
  // outcome.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    return;
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Group before user, since a process no longer root cannot change its group; 126 marks a
    // failed switch, 127 a failed exec.
    if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Inputs here are a few bytes: they fit the pipe.
  [[maybe_unused]] ssize_t written = ::write(in[1], input.data(), input.size());
  ::close(in[1]);
  out_ = out[0];
  err_ = err[0];
}

ChildProcess::~ChildProcess() { Wait(); }

bool ChildProcess::Exited() {
  if (status_ || pid_ <= 0) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = status;
  return true;
}

Outcome ChildProcess::Wait() {
  if (waited_ || pid_ <= 0) return outcome_;
  waited_ = true;
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* into[2] = {&outcome_.out, &outcome_.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Uses the status Exited cached; otherwise waits, retrying on signal interruption.
  int status = status_.value_or(0);
  while (!status_ && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  outcome_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome_;
}

Outcome Run(const std::vector<std::string>& args, const std::string& input, std::optional<uid_t> uid) {
  return ChildProcess(args, input, uid).Wait();
}

}  // namespace kbvm
