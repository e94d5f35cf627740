/*
 * Runs the guest side of the keyboard VM test: it finds evdev nodes through sysfs, reads key
 * events from them, and starts kbconfig-keyd and the engine program as child processes connected
 * by pipes. Node lookups filter /sys/class/input entries by vendor id, product id and phys, and
 * KeydProcess::WaitReady uses them to decide when the service is up. EngineProcess talks to its
 * program one line at a time, holding partial output in pending_ between calls. RunAs and
 * OpenFilterAs fork a child that drops to another uid and groups, then report only its exit
 * status.
 */
#include "keyd_guest.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "contracts/filter_protocol.h"
#include "platform/os/linux/unix_address.h"
#include "platform/os/linux/keyd_control.h"

namespace kbvm {

namespace {

// Returns the variable's value when it is set, otherwise the fallback.
std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// Yields only the first line of the file, or an empty string when the file is missing or
// unreadable.
std::string ReadLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The capabilities/key file holds space-separated hex words, so any digit other than 0 means at
// least one key bit: "0 0 0" gives false, "3 0" gives true.
bool HasKeys(const std::filesystem::path& device) {
  const std::string keys = ReadLine(device / "capabilities" / "key");
  return !keys.empty() && keys.find_first_not_of("0 ") != std::string::npos;
}

// A successful connect proves that keyd is listening; the socket is closed again at once either
// way.
bool SocketTakesConnections() {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const auto address = kb::keyd::UnixAddress(kKeydSocket);
  const bool ok = address && ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  ::close(fd);
  return ok;
}

// Reads until end of file or a non-EINTR error, so it blocks for as long as any process still
// holds the pipe's write end.
std::string DrainFd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return text;
  }
}

}  // namespace

// Creates the socket folder with mode 0755 and overwrites any existing KBCONFIG_KEYD_SOCKET, so
// children started later find the socket.
void PrepareKeydSocket() {
  std::filesystem::create_directories("/tmp/kbconfig");
  std::filesystem::permissions("/tmp/kbconfig", std::filesystem::perms(0755));
  ::setenv("KBCONFIG_KEYD_SOCKET", kKeydSocket, 1);
}

// Skips any event entry that has no ids or no key bits. Ids are parsed from hex text before
// `match` sees them, and a node is listed only if its /dev/input file already exists.
std::vector<std::string> EventNodes(
    const std::function<bool(std::uint16_t, std::uint16_t, const std::string&)>& match) {
  std::vector<std::string> nodes;
  // With an error_code, a missing /sys/class/input gives an empty list instead of throwing.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/input", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("event")) continue;
    const auto device = entry.path() / "device";
    const std::string vendor = ReadLine(device / "id" / "vendor");
    const std::string product = ReadLine(device / "id" / "product");
    if (vendor.empty() || product.empty() || !HasKeys(device)) continue;
    if (!match(static_cast<std::uint16_t>(std::stoul(vendor, nullptr, 16)),
               static_cast<std::uint16_t>(std::stoul(product, nullptr, 16)), ReadLine(device / "phys"))) {
      continue;
    }
    if (::access(("/dev/input/" + name).c_str(), F_OK) == 0) nodes.push_back("/dev/input/" + name);
  }
  // Sorting keeps the order stable between calls, whatever order the directory returns.
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

std::vector<std::string> CloneNodes() {
  return EventNodes([](std::uint16_t, std::uint16_t, const std::string& phys) {
    return phys.starts_with("kbconfig-keyd/clone");
  });
}

std::vector<std::string> VirtualNodes() {
  return EventNodes([](std::uint16_t vendor, std::uint16_t product, const std::string&) {
    return vendor == 0xDEED && product == 0xFEED;
  });
}

// With tag "a", this matches only phys values that start with "kbvm-a/".
std::vector<std::string> KeyboardNodes(const std::string& tag) {
  return EventNodes([&](std::uint16_t, std::uint16_t, const std::string& phys) {
    return phys.starts_with("kbvm-" + tag + "/");
  });
}

// Nodes that fail to open are skipped without a message; Ok() is false only when none opened.
EvdevReader::EvdevReader(const std::vector<std::string>& nodes) {
  for (const std::string& node : nodes) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Switches event time stamps to the monotonic clock, which is what When assumes when it builds
    // steady_clock points.
    int clock = CLOCK_MONOTONIC;
    ::ioctl(fd, EVIOCSCLOCKID, &clock);
    fds_.push_back(fd);
  }
}

EvdevReader::~EvdevReader() {
  for (int fd : fds_) ::close(fd);
}

// Each pass reads at most one event from each open node without blocking. Non-key events are
// dropped, and so are repeats (value 2) unless with_repeats is set. When a pass returns nothing,
// the reader polls for the remaining time; a patience of 0 gives exactly one pass.
std::optional<input_event> EvdevReader::NextKey(std::chrono::milliseconds patience, bool with_repeats) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::vector<pollfd> polled;
  for (int fd : fds_) polled.push_back({fd, POLLIN, 0});
  for (;;) {
    for (pollfd& p : polled) {
      if (p.fd < 0) continue;
      input_event event{};
      const ssize_t got = ::read(p.fd, &event, sizeof event);
      if (got == static_cast<ssize_t>(sizeof event)) {
        if (event.type == EV_KEY && (with_repeats || event.value != 2)) return event;
        continue;
      }
      // poll ignores negative fds, so a node that has disappeared is neither read nor polled
      // again.
      if (got < 0 && errno == ENODEV) p.fd = -1;  // the device went
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    ::poll(polled.data(), polled.size(), static_cast<int>(left.count()));
  }
}

// The fds are non-blocking, so each loop ends at the first short read, which happens once nothing
// is queued.
void EvdevReader::Drain() {
  for (int fd : fds_) {
    input_event event{};
    while (::read(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
    }
  }
}

std::chrono::steady_clock::time_point EvdevReader::When(const input_event& event) {
  return std::chrono::steady_clock::time_point(std::chrono::seconds(event.input_event_sec) +
                                               std::chrono::microseconds(event.input_event_usec));
}

// The child's stderr goes into a pipe, and the parent keeps the read end for failure messages and
// Log(). If exec fails, the child exits with 127, which waitpid then reports.
KeydProcess::KeydProcess() {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return;
  const std::string program = Env("KBVM_KEYD", "/kb/kbconfig-keyd");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(err[1], 2);
    ::execl(program.c_str(), program.c_str(), "--vendor", "258a", "--product", "0049", "--socket", kKeydSocket,
            "--group", "kbconfig", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err[1]);
  err_ = err[0];
}

// Stop also reaps the process and fills log_; it returns at once when the process has already been
// reaped.
KeydProcess::~KeydProcess() {
  Stop();
  if (err_ >= 0) ::close(err_);
}

// Checks every 5 ms for up to 20 s. An early exit is checked first, so the failure message carries
// the service's stderr. Readiness needs the socket to connect, exactly `keyboard_nodes` clone
// nodes and at least one virtual node.
bool KeydProcess::WaitReady(std::size_t keyboard_nodes, std::string* why) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *why = "kbconfig-keyd ended: " + DrainFd(err_);
      return false;
    }
    const bool ready = SocketTakesConnections() && CloneNodes().size() == keyboard_nodes && !VirtualNodes().empty();
    if (ready) return true;
    if (std::chrono::steady_clock::now() > deadline) {
      *why = "kbconfig-keyd did not get ready (clones " + std::to_string(CloneNodes().size()) + " of " +
             std::to_string(keyboard_nodes) + ", virtual nodes " + std::to_string(VirtualNodes().size()) + ")";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Sends SIGTERM and waits with blocking, retrying on EINTR, before reading stderr to its end.
void KeydProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  log_ = DrainFd(err_);
}

// The child's stdin, stdout and stderr become the three pipes, and the parent keeps the opposite
// ends. Each pipe is opened with O_CLOEXEC, so the parent's ends do not leak into the engine
// program through exec.
EngineProcess::EngineProcess(const std::string& record_xml) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
  const std::string program = Env("KBVM_PROGRAM", "/kb/kb_vm_program");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execl(program.c_str(), program.c_str(), record_xml.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

// The wait comes before the output pipes are closed, so the program never gets SIGPIPE while
// writing its last lines.
EngineProcess::~EngineProcess() {
  if (in_ >= 0) ::close(in_);  // the end of its input ends it
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

// Blocks without any time limit. Lines other than the expected one are kept in transcript_, so
// Errors can show them later. It returns false on end of file or a read error.
bool EngineProcess::WaitLine(const std::string& line) {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      const std::string got = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (got == line) return true;
      transcript_ += got + "\n";
      continue;
    }
    char buffer[256];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

// The patience applies to each poll, not to the whole call, so output that keeps arriving in
// pieces can stretch the total wait. Unlike WaitLine, lines returned here are not added to
// transcript_.
std::optional<std::string> EngineProcess::NextLine(std::chrono::milliseconds patience) {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string got = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return got;
    }
    pollfd readable{out_, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(patience.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

// One write call; a partial write counts as failure.
bool EngineProcess::Send(const std::string& line) {
  const std::string text = line + "\n";
  return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// SIGKILL cannot be caught, so the blocking wait that follows always ends.
void EngineProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// pid_ is cleared only by Kill, so this stays empty until Kill has run. After that it returns
// stderr, then the lines WaitLine skipped, then any stdout still unread.
std::string EngineProcess::Errors() {
  if (pid_ > 0) return {};
  return DrainFd(err_) + transcript_ + DrainFd(out_);
}

// Checks every 10 ms. A death by signal gives -1, and it returns nullopt at once when the process
// has already been reaped.
std::optional<int> KeydProcess::WaitEnd(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      log_ = DrainFd(err_);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// The child drops groups first, then gid, then uid; setgid would fail once root was given up.
// Setup failure exits with 126, and the result of `body` passes through _exit, so only its low 8
// bits survive.
int RunAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads /proc/PID/stat, skips past the last ")" and the space after it, and converts clock ticks
// to seconds: 250 ticks at 100 ticks per second gives 2.5 s.
std::chrono::duration<double> CpuTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold spaces: utime is the
  // 12th of them, stime the 13th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12 || i == 13) ticks += std::stod(field);
  }
  return std::chrono::duration<double>(ticks / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// Identity is dropped as in RunAs. The open's error is masked to 7 bits so it fits in an exit
// status and cannot clash with 126.
int OpenFilterAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    kb::os::KeydControlDevices devices(kKeydSocket);
    auto opened = devices.Open(kb::kFilterDeviceName, kb::os::DeviceAccess::kReadWrite);
    ::_exit(opened.handle ? 0 : static_cast<int>(opened.error & 0x7F));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Truncates any existing file. The result reflects the stream state after writing, so it is false
// when opening or writing failed.
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace kbvm
