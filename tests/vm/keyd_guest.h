#pragma once
// The companion service's side of the virtual machine test: the service and
// the engine program as child processes, and evdev readers standing where
// the desktop reads.
#include <linux/input.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kbvm {

inline constexpr char kKeydSocket[] = "/tmp/kbconfig/keyd.sock";

// The socket's folder, open to other users as systemd makes it, and the
// variable that points the programs started from here at the socket.
void PrepareKeydSocket();

// The event nodes ("/dev/input/event4") of input devices that `match` takes,
// given their vendor id, product id and physical location.
std::vector<std::string> EventNodes(const std::function<bool(std::uint16_t vendor, std::uint16_t product,
                                                             const std::string& phys)>& match);
std::vector<std::string> CloneNodes();    // the service's clones of the keyboard
std::vector<std::string> VirtualNodes();  // the virtual keyboard's
// The keyboard's own nodes (its location starts with "kbvm-TAG/").
std::vector<std::string> KeyboardNodes(const std::string& tag);

// Reads key events from evdev nodes with monotonic time stamps, as the
// desktop would (never grabbing).
class EvdevReader {
 public:
  explicit EvdevReader(const std::vector<std::string>& nodes);
  ~EvdevReader();
  EvdevReader(const EvdevReader&) = delete;
  EvdevReader& operator=(const EvdevReader&) = delete;

  bool Ok() const { return !fds_.empty(); }
  // The next EV_KEY event (value 0 or 1, and 2 with `with_repeats`) from any
  // node, nullopt when none comes within `patience` (a guard against a
  // hang).
  std::optional<input_event> NextKey(std::chrono::milliseconds patience = std::chrono::seconds(10),
                                     bool with_repeats = false);
  // Drops what has arrived so far.
  void Drain();
  // The time stamp of an event as a steady-clock reading.
  static std::chrono::steady_clock::time_point When(const input_event& event);

 private:
  std::vector<int> fds_;
};

// kbconfig-keyd, started for the test keyboard's ids; stopped (SIGTERM) and
// waited for on destruction.
class KeydProcess {
 public:
  KeydProcess();
  ~KeydProcess();
  KeydProcess(const KeydProcess&) = delete;
  KeydProcess& operator=(const KeydProcess&) = delete;

  // Waits until the socket takes connections, every key node of the
  // keyboard has its clone and the virtual keyboard has its nodes.
  bool WaitReady(std::size_t keyboard_nodes, std::string* why);
  void Stop();
  // Its exit status once it ended by itself, nullopt when it still runs
  // after `patience`.
  std::optional<int> WaitEnd(std::chrono::milliseconds patience);
  pid_t Pid() const { return pid_; }
  // What it wrote to its standard error (after Stop).
  const std::string& Log() const { return log_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string log_;
};

// kb_vm_program over a record.xml, with a line-based conversation.
class EngineProcess {
 public:
  explicit EngineProcess(const std::string& record_xml);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Waits for a line; false when the program ends first.
  bool WaitLine(const std::string& line);
  // The next line it prints; none when it ends first or prints nothing
  // within `patience` (a guard against a hang).
  std::optional<std::string> NextLine(std::chrono::milliseconds patience);
  bool Send(const std::string& line);
  void Kill();  // SIGKILL and wait
  pid_t Pid() const { return pid_; }
  // Its standard error and the output no one waited for (once it ended).
  std::string Errors();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_;
  std::string transcript_;  // the lines no one waited for
};

// Opens the filter device as another user would: in a child process with
// this uid, primary gid and supplementary groups. The open's error (0 when
// it opened).
int OpenFilterAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);

// Runs `body` in a child process with this uid, primary gid and
// supplementary groups; its result (0-125), or -1.
int RunAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<int()>& body);

// The processor time a process has used so far.
std::chrono::duration<double> CpuTime(pid_t pid);

// Writes `text` to `path`.
bool WriteFile(const std::string& path, const std::string& text);

}  // namespace kbvm
