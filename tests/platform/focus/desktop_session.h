#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace kb::os::test {

// A variable of this process's environment set (or, with null, unset)
// for a scope; restored afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The program's full path when it is on PATH; empty otherwise.
std::string FindProgram(const std::string& name);

// A child process, ended (SIGTERM, then SIGKILL) and reaped on destruction.
class Child {
 public:
  Child() = default;
  // `env` adds to or replaces variables of this process's environment.
  // Descriptors listed in `keep` stay open in the child.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
        const std::vector<int>& keep = {});
  ~Child() { Stop(); }
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Waits for the child to end by itself; its exit status, or nullopt when
  // it did not end within `limit` (it is then still running).
  std::optional<int> Wait(std::chrono::milliseconds limit);
  void Stop();

 private:
  pid_t pid_ = -1;
};

// Runs a program to its end; true when it exited with 0.
bool Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// A virtual X display (Xvfb) with openbox, which names the window in
// front in _NET_ACTIVE_WINDOW. Ready once constructed; Error() says why not.
class X11Session {
 public:
  X11Session();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  const std::string& Error() const { return error_; }
  // ":N".
  const std::string& Display() const { return display_; }
  // Ends the display server (its clients lose their connection).
  void StopServer();

 private:
  bool WaitForWindowManager();

  std::string error_;
  std::string display_;
  Child server_;
  Child manager_;
  using Connection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;
  Connection probe_{nullptr, nullptr};
};

// A headless sway (wlroots) with its own runtime folder. sway refuses to
// run as root: then it runs as the user "nobody" (runuser). Ready once
// constructed; Error() says why not.
class SwaySession {
 public:
  SwaySession();
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  const std::string& Error() const { return error_; }
  // WAYLAND_DISPLAY for clients: the socket's full path.
  const std::string& Display() const { return display_; }
  // Runs a swaymsg command ("focus left", "exec foot").
  bool Command(const std::string& command);
  // Opens a foot terminal with that app id and title, which stays open
  // until sway kills it.
  bool OpenTerminal(const std::string& app_id, const std::string& title);
  // sway's IPC socket (SWAYSOCK).
  const std::string& IpcSocket() const { return ipc_socket_; }

 private:
  std::vector<std::string> AsUser(std::vector<std::string> argv) const;

  std::string error_;
  std::string runtime_dir_;
  std::string display_;
  std::string ipc_socket_;
  bool as_nobody_ = false;
  Child sway_;
};

// A private session bus (dbus-daemon) standing for the desktop's, with
// dbus-send for the calls a desktop's script makes. Ready once
// constructed; Error() says why not.
class BusSession {
 public:
  BusSession();
  BusSession(const BusSession&) = delete;
  BusSession& operator=(const BusSession&) = delete;

  const std::string& Error() const { return error_; }
  // As in DBUS_SESSION_BUS_ADDRESS.
  const std::string& Address() const { return address_; }
  // Calls `method` of `interface` at `path` of `destination` with the
  // arguments in dbus-send's notation ("string:Text", "uint32:7") and
  // waits for the answer; true when it was not an error.
  bool Call(const std::string& destination, const std::string& path, const std::string& interface,
            const std::string& method, const std::vector<std::string>& arguments);
  // Ends the bus (its clients lose their connection).
  void Stop() { daemon_.Stop(); }

 private:
  std::string error_;
  std::string address_;
  Child daemon_;
};

}  // namespace kb::os::test
