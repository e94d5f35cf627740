// Child processes and process facts on Linux. The command line is split into
// an argument vector here and handed to posix_spawn directly: no shell ever
// reads it, so paths with blanks, quotes or shell characters reach the child
// as written.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/platform_drivers.h"

extern char** environ;

namespace kb::os {
namespace {

// Blanks and tabs separate arguments; a double quote starts or ends a group
// in which they are plain characters, and is itself dropped; "" is an empty
// argument. Backslashes are plain characters, so Windows-style paths and
// hardware ids such as root\vhidev pass unchanged. An unclosed quote runs
// to the end of the line.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_argument = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_argument) args.push_back(std::move(current));
      current.clear();
      in_argument = false;
    } else {
      current.push_back(c);
      in_argument = true;
    }
  }
  if (in_argument) args.push_back(std::move(current));
  return args;
}

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child inherits no descriptor beyond the standard three, runs with
  // no signal blocked and with default dispositions, whatever the calling
  // thread had.
  bool Prepare() {
    if (!attr_ok_ || !actions_ok_) return false;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0 &&
           ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
           ::posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
           ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }

  const posix_spawnattr_t* Attr() const { return &attr_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

class LinuxProcessRunner final : public ProcessRunner {
 public:
  bool RunAndWait(std::string_view program, std::string_view command_line) override {
    // Only a full path: a bare name would be looked up in PATH, which the
    // caller never meant.
    if (program.empty() || program.front() != '/' || HasNul(program) || HasNul(command_line)) {
      return false;
    }
    const std::string path(program);
    std::vector<std::string> args = SplitCommandLine(command_line);
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.Prepare()) return false;
    pid_t pid = 0;
    if (::posix_spawn(&pid, path.c_str(), setup.Actions(), setup.Attr(), argv.data(), environ) != 0) {
      return false;
    }
    // The process was created; how it ended is not looked at. Another
    // failure than an interruption (a SIGCHLD set to be ignored reaps the
    // child itself) still means it ran.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
  }
};

class LinuxProcessInfo final : public ProcessInfo {
 public:
  std::optional<std::string> ExecutablePath() override {
    std::string buffer(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
      if (n < 0) return std::nullopt;
      // A full buffer may have cut the path: try again with more room.
      if (static_cast<std::size_t>(n) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  bool IsWow64Process() override { return false; }

  bool IsOperatingSystem64Bit() override {
    utsname name{};
    if (::uname(&name) != 0) return sizeof(void*) == 8;
    const std::string_view machine(name.machine);
    return machine.find("64") != std::string_view::npos || machine == "s390x";
  }

  std::optional<FileAttributes> Attributes(std::string_view path) override {
    if (path.empty() || HasNul(path)) return std::nullopt;
    struct stat info {};
    if (::stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
    return FileAttributes{S_ISDIR(info.st_mode)};
  }
};

}  // namespace

ProcessRunner& PlatformProcessRunner() {
  static LinuxProcessRunner runner;
  return runner;
}

ProcessInfo& PlatformProcessInfo() {
  static LinuxProcessInfo info;
  return info;
}

}  // namespace kb::os
