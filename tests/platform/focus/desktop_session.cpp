/*
 * Test support that starts real helper programs as child processes: a headless X server with a
 * window manager, a headless Wayland compositor, and a private session bus. Child forks and execs
 * with a merged environment, keeps the descriptors it is given across exec, and stops with SIGTERM
 * and then SIGKILL. Each session learns that its server is up from a line the server writes to a
 * pipe or FIFO. WaitReadable reads that line, so a server that dies ends the wait at once instead
 * of after kStartLimit. A constructor that fails leaves a reason in error_ instead of throwing.
 */
#include "platform/focus/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

// The parent's whole environment is read from here so that children start from a copy of it.
extern char** environ;

namespace kb::os::test {
namespace {

// Upper bound on how long each session waits for its server to say it is ready.
constexpr auto kStartLimit = std::chrono::seconds(20);

// The parent's variables are collected first and env then overrides them, so {"DISPLAY", ":3"}
// replaces any inherited DISPLAY; the map also sorts the names and keeps one entry per name.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto eq = text.find('=');
    // An entry without '=' is skipped.
    if (eq != std::string::npos) all[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : env) all[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : all) out.push_back(name + "=" + value);
  return out;
}

// The pointers point into texts, which must outlive the result and must not be resized; the
// trailing null ends the list as execvpe requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Waits until `fd` is readable or `process` ends; false on the latter or
// when `limit` passed.
bool WaitReadable(int fd, pid_t process, std::chrono::milliseconds limit) {
  // A pidfd becomes readable when the process exits, so polling it next to fd ends the wait early;
  // if pidfd_open fails, only fd is polled for the whole limit.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
  pollfd fds[2] = {{fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
  const int ready = ::poll(fds, pidfd >= 0 ? 2 : 1, static_cast<int>(limit.count()));
  if (pidfd >= 0) ::close(pidfd);
  // An exited process with nothing on fd gives false, and so does POLLHUP on fd without POLLIN.
  return ready > 0 && (fds[0].revents & POLLIN) != 0;
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

// With PATH unset, /usr/bin and /bin are searched; an empty PATH entry tries "/name". Returns an
// empty string when no folder holds an executable of that name.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The <= lets the last folder, which has no colon after it, be tried: for "/a:/b", end is 2 and
  // then 5, start then becomes 6 and the loop stops.
  while (start <= folders.size()) {
    const auto end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::vector<int>& keep) {
  // Everything the child needs is made before the fork: after it only
  // calls safe in a copy of a threaded process are made.
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = MergedEnvironment(env);
  std::vector<char*> arg_pointers = Pointers(args);
  std::vector<char*> env_pointers = Pointers(envs);
  // Recorded so the child can tell whether its parent died before PR_SET_PDEATHSIG took effect.
  const pid_t parent = ::getpid();
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A test that dies leaves no desktop behind (holding its output open).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent has already gone, the death signal would never come, so the child exits with
    // 126 instead of running on as an orphan.
    if (::getppid() != parent) ::_exit(126);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    // Clearing FD_CLOEXEC is what lets the listed descriptors survive exec; the pipes made in this
    // file are close-on-exec.
    for (const int fd : keep) ::fcntl(fd, F_SETFD, 0);
    ::execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    ::_exit(127);
  }
  if (null >= 0) ::close(null);
  // A failed fork leaves pid_ unchanged.
  if (pid > 0) pid_ = pid;
}

// Stops any child this object still owns before taking the other's, and leaves the source owning
// none, so assigning a new Child over an old one ends the old process.
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

// With a pidfd, a timeout returns nullopt and keeps pid_, so a later Wait or Stop can try again;
// without one, waitpid blocks until exit whatever the limit. A death by signal maps to 128 plus
// its number, so SIGKILL (9) gives 137.
std::optional<int> Child::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    pollfd ended{pidfd, POLLIN, 0};
    const int ready = ::poll(&ended, 1, static_cast<int>(limit.count()));
    ::close(pidfd);
    if (ready <= 0) return std::nullopt;
  }
  int status = 0;
  if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
  // The process is reaped and its pid may be reused, so forgetting it keeps Stop from signalling
  // an unrelated process.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Child::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // The process gets five seconds to exit on SIGTERM before SIGKILL, which it cannot catch.
  if (!Wait(std::chrono::seconds(5))) {
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
  // pid_ is forgotten even if the second wait also timed out.
  pid_ = -1;
}

// True only if the program exits with status 0 within 20 seconds.
bool Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  Child child(argv, env);
  const auto status = child.Wait(std::chrono::seconds(20));
  return status && *status == 0;
}

X11Session::X11Session() {
  const std::string xvfb = FindProgram("Xvfb");
  const std::string openbox = FindProgram("openbox");
  if (xvfb.empty() || openbox.empty()) {
    error_ = "Xvfb or openbox is not installed (scripts/install-deps.sh installs xvfb and openbox)";
    return;
  }
  int ready[2];
  // Both ends are close-on-exec; only the write end is handed to Xvfb, through keep.
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  // Xvfb picks a free display itself and writes its number.
  server_ = Child({xvfb, "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                  {}, {ready[1]});
  ::close(ready[1]);
  // The parent closed its write end first, so only Xvfb can write to the pipe; the line is the
  // display number, so 1 gives ":1".
  if (server_.Started() && WaitReadable(ready[0], server_.Pid(), kStartLimit)) display_ = ":" + ReadLine(ready[0]);
  ::close(ready[0]);
  // Fewer than two characters means only the colon, so no display number was read.
  if (display_.size() < 2) {
    error_ = "Xvfb did not start";
    return;
  }
  // The window manager runs on the new display; WaitForWindowManager then confirms that it answers
  // requests.
  manager_ = Child({openbox, "--sm-disable"}, {{"DISPLAY", display_}});
  if (!WaitForWindowManager()) error_ = "openbox did not start on " + display_;
}

X11Session::~X11Session() {
  manager_.Stop();
  server_.Stop();
}

void X11Session::StopServer() { server_.Stop(); }

// openbox names itself on the root window early in its start, and passes
// over requests that arrive before its event loop runs: it is ready once
// it answers one. The request asks for a window's frame sizes
// (_NET_REQUEST_FRAME_EXTENTS), answered as a property of that window; it
// is sent again while no answer came.
bool X11Session::WaitForWindowManager() {
  // owned disconnects on every return path unless it is moved into probe_.
  xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
  Connection owned(c, &xcb_disconnect);
  if (xcb_connection_has_error(c)) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // Looks up an atom by name; a failed reply gives XCB_ATOM_NONE.
  const auto atom = [c](const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  };
  const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
  // A 10x10 window that is never mapped; its event mask asks for property changes, which is how
  // the answer arrives.
  const xcb_window_t probe = xcb_generate_id(c);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_EVENT_MASK, &events);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = probe;
  message.type = request;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Sent to the root with the redirect and notify masks, where a window manager listens for
    // client requests.
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    // Each round waits up to 100 ms for X events and stops early if openbox exits.
    if (WaitReadable(xcb_get_file_descriptor(c), manager_.Pid(), std::chrono::milliseconds(100))) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        // The high bit of response_type marks an event sent by another client, so it is masked off
        // before the type is compared.
        const bool answered = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                              reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == extents;
        std::free(event);
        if (answered) {
          // The connection stays open with the session: openbox may still
          // act on requests for the probe it has queued, and a window of
          // the next client, given the same ids, would take them.
          probe_ = std::move(owned);
          return true;
        }
      }
    }
    // A broken connection or a manager that has exited ends in failure; Wait with a zero limit
    // also reaps a manager that has exited.
    if (xcb_connection_has_error(c) || manager_.Wait(std::chrono::milliseconds(0))) return false;
  }
  return false;
}

SwaySession::SwaySession() {
  const std::string sway = FindProgram("sway");
  if (sway.empty() || FindProgram("swaymsg").empty() || FindProgram("foot").empty()) {
    error_ = "sway or foot is not installed (scripts/install-deps.sh installs sway and foot)";
    return;
  }
  // When running as root, the compositor is started as the user nobody, because sway refuses to
  // run as root.
  as_nobody_ = ::geteuid() == 0;
  const passwd* nobody = as_nobody_ ? ::getpwnam("nobody") : nullptr;
  if (as_nobody_ && (!nobody || FindProgram("runuser").empty())) {
    error_ = "sway refuses to run as root, and there is no user \"nobody\" or no runuser to run it as another";
    return;
  }
  // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
  std::string folder = (std::filesystem::temp_directory_path() / "kbfocus-sway-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    error_ = "no runtime folder";
    return;
  }
  runtime_dir_ = folder;
  const std::string fifo = runtime_dir_ + "/ready";
  const std::string config = runtime_dir_ + "/config";
  ::mkfifo(fifo.c_str(), 0600);
  std::ofstream(config) << "output HEADLESS-1 resolution 1280x800\n"
                        << "xwayland disable\n"
                        << "exec sh -c 'echo \"$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY $SWAYSOCK\" > " << fifo << "'\n";
  if (as_nobody_) {
    for (const std::string& path : {runtime_dir_, fifo, config}) {
      // The folder and files are handed to nobody so the compositor can use them; a failed chown
      // shows up later as a failed start.
      [[maybe_unused]] const int changed = ::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid);
    }
  }
  // O_NONBLOCK lets the read end open before any writer exists; without it, open would block until
  // the shell started by sway opens the FIFO.
  const int ready = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // env drops any inherited DISPLAY and WAYLAND_DISPLAY and selects a headless backend, software
  // rendering and no input devices, so no real hardware is needed.
  sway_ = Child(AsUser({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + runtime_dir_,
                        "HOME=" + runtime_dir_, "LANG=C.UTF-8", "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                        "WLR_RENDERER=pixman", sway, "-c", config}));
  std::string line;
  // line stays empty if the FIFO did not open, sway did not start, or it exited or took longer
  // than kStartLimit.
  if (ready >= 0 && sway_.Started() && WaitReadable(ready, sway_.Pid(), kStartLimit)) line = ReadLine(ready);
  if (ready >= 0) ::close(ready);
  // The first space splits the line, so "/tmp/x/wayland-1 /tmp/x/ipc.sock" gives display_
  // "/tmp/x/wayland-1".
  const auto space = line.find(' ');
  if (space == std::string::npos) {
    error_ = "sway did not start";
    return;
  }
  display_ = line.substr(0, space);
  ipc_socket_ = line.substr(space + 1);
}

SwaySession::~SwaySession() {
  sway_.Stop();
  // Runs after sway has stopped, so nothing writes into the folder while it is removed; errors are
  // ignored.
  if (!runtime_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtime_dir_, ignored);
  }
}

std::vector<std::string> SwaySession::AsUser(std::vector<std::string> argv) const {
  if (!as_nobody_) return argv;
  // The runuser prefix is added only when running as root.
  argv.insert(argv.begin(), {"runuser", "-u", "nobody", "--"});
  return argv;
}

// True only if swaymsg exits with 0 within Run's limit; -q keeps it quiet.
bool SwaySession::Command(const std::string& command) { return Run({"swaymsg", "-q", "-s", ipc_socket_, command}); }

// The terminal runs a command of its own: without one foot starts the user's
// login shell, and nobody's is nologin, which ends at once and takes the
// window with it.
bool SwaySession::OpenTerminal(const std::string& app_id, const std::string& title) {
  return Command("exec foot --log-level=warning --app-id=" + app_id + " --title=" + title + " sleep infinity");
}

BusSession::BusSession() {
  const std::string daemon = FindProgram("dbus-daemon");
  if (daemon.empty() || FindProgram("dbus-send").empty()) {
    error_ = "dbus-daemon or dbus-send is not installed (scripts/install-deps.sh installs dbus)";
    return;
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  // The daemon writes its address once it listens.
  daemon_ = Child({daemon, "--session", "--nofork", "--nopidfile", "--print-address=" + std::to_string(ready[1])}, {},
                  {ready[1]});
  ::close(ready[1]);
  // --print-address writes the address and a newline to the given descriptor; ReadLine keeps the
  // address without the newline.
  if (daemon_.Started() && WaitReadable(ready[0], daemon_.Pid(), kStartLimit)) address_ = ReadLine(ready[0]);
  ::close(ready[0]);
  if (address_.empty()) error_ = "dbus-daemon did not start";
}

bool BusSession::Call(const std::string& destination, const std::string& path, const std::string& interface,
                      const std::string& method, const std::vector<std::string>& arguments) {
  // --print-reply makes dbus-send wait for the answer, so an error reply or a destination nobody
  // owns gives a nonzero exit and false.
  std::vector<std::string> argv = {"dbus-send", "--bus=" + address_, "--print-reply", "--dest=" + destination, path,
                                   interface + "." + method};
  // Arguments are in dbus-send's type:value form, such as "uint32:0".
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv);
}

}  // namespace kb::os::test
