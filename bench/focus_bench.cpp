// Window-in-front sources on real desktops they start themselves (Xvfb
// with openbox; headless sway with foot windows; a private session bus
// where this program makes the call KDE's and GNOME's scripts make):
//  1. latency from the request that brings a window to the front (sent
//     straight to the window manager / compositor) to the source's callback;
//  2. CPU share of one core of the whole process while subscribed and
//     nothing changes.
// Usage: focus_bench [--rounds N] [--idle-seconds N]   (a release build)
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/focus/desktop_session.h"
#include "platform/focus/focus_recorder.h"
#include "platform/focus/x11_client.h"
#include "platform/os/linux/dbus_focus.h"
#include "platform/os/linux/wlr_focus.h"
#include "platform/os/linux/x11_focus.h"

namespace {

using kb::os::FocusedWindow;
using kb::os::test::FocusRecorder;
using Clock = std::chrono::steady_clock;

// Reads the CPU time of all this process's threads, in seconds; PrintIdle takes the difference of
// two readings.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Takes the samples by value, so sorting leaves the caller's vector alone. The vector is empty
// when the very first switch got no report.
void PrintLatencies(const char* source, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%s: no switch was reported\n", source);
    return;
  }
  std::sort(ms.begin(), ms.end());
  // Picks the sorted sample at index floor(q × (n − 1)). With 200 samples, p50 is index 99 and p99
  // is index floor(197.01) = 197. The vector is known to be non-empty here, so n − 1 cannot wrap.
  const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
  std::printf("%s: focus change -> callback over %zu switches: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", source,
              ms.size(), at(0.5), at(0.99), ms.back());
}

// The calling thread only sleeps, so the CPU counted is what the rest of the process spends
// meanwhile, with the source subscribed. For example, 0.05 s of CPU over 10 s prints 0.5 %.
void PrintIdle(const char* source, int seconds) {
  const double cpu_before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double share = (CpuSeconds() - cpu_before) / seconds * 100.0;
  std::printf("%s: idle CPU over %d s while subscribed: %.4f %% of one core\n", source, seconds, share);
}

// Alternates between windows `classes` with `bring_to_front`, timing each
// switch up to its report.
template <typename BringToFront>
std::vector<double> Switches(FocusRecorder& recorder, const std::vector<std::string>& classes, int rounds,
                             BringToFront bring_to_front) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    // Alternates the targets: with two classes, even rounds ask for the first and odd rounds for
    // the second.
    const std::size_t which = static_cast<std::size_t>(i) % classes.size();
    // The report count is taken before the request, so only reports that arrive after it can
    // match.
    const std::size_t from = recorder.Count();
    const auto start = Clock::now();
    bring_to_front(which);
    // A negative index means the class was never reported. The run then stops early, so fewer than
    // `rounds` samples come back.
    const long at = recorder.WaitForClass(from, classes[which]);
    if (at < 0) break;
    // Uses the recorder's time for the report, so the time this thread takes to wake up is not
    // counted.
    ms.push_back(std::chrono::duration<double, std::milli>(recorder.TimeAt(static_cast<std::size_t>(at)) - start).count());
  }
  return ms;
}

void BenchX11(int rounds, int idle_seconds) {
  kb::os::test::X11Session session;
  if (!session.Error().empty()) {
    std::printf("x11: skipped: %s\n", session.Error().c_str());
    return;
  }
  kb::os::test::Client client(session.Display());
  const std::vector<std::string> classes = {"BenchOne", "BenchTwo"};
  std::vector<xcb_window_t> windows;
  for (const auto& c : classes) {
    // The first field is laid out as X11's WM_CLASS is: instance name, NUL, class name, NUL.
    // Constructing std::string("bench\0", 6) keeps the NUL that a plain literal would cut off.
    windows.push_back(client.Open({std::string("bench\0", 6) + c + std::string(1, '\0'), c, {}, static_cast<std::uint32_t>(::getpid()), {}}));
  }
  kb::os::X11FocusSource source(session.Display());
  FocusRecorder recorder;
  // Kept in a local, so the subscription lasts through both the switches and the idle measurement.
  auto subscription = source.Subscribe(recorder.Callback());
  PrintLatencies("x11 (openbox)", Switches(recorder, classes, rounds, [&](std::size_t i) { client.RequestActive(windows[i]); }));
  PrintIdle("x11", idle_seconds);
}

// sway's IPC: "i3-ipc", payload length, message type (0: run a command).
class SwayIpc {
 public:
  explicit SwayIpc(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most size − 1 bytes into the value-initialised address, so the path always ends in
    // a NUL; a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // When the connection fails, the descriptor is closed and fd_ becomes −1, which Ok() reports.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SwayIpc() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Copying is forbidden because two copies would close the same descriptor.
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  bool Ok() const { return fd_ >= 0; }
  // Builds the 6-byte magic string, then the 32-bit length and the 32-bit type in host byte order,
  // then the command. For "[app_id=bench-one] focus" (24 bytes), the message is 6 + 8 + 24 = 38
  // bytes.
  void Send(const std::string& command) {
    std::string message = "i3-ipc";
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(command.size()), 0};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message += command;
    [[maybe_unused]] const ssize_t sent = ::write(fd_, message.data(), message.size());
  }
  // Reads the 14-byte reply header and then the body of the length stored at byte 6. This blocks
  // until sway has run the command, so each timed switch includes that. It also keeps replies from
  // piling up over the rounds. A short read just gives up.
  void DrainReply() {
    char header[14];
    if (::read(fd_, header, sizeof header) != sizeof header) return;
    std::uint32_t length = 0;
    std::memcpy(&length, header + 6, sizeof length);
    std::string body(length, '\0');
    std::size_t got = 0;
    while (got < length) {
      const ssize_t n = ::read(fd_, body.data() + got, length - got);
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

void BenchSway(int rounds, int idle_seconds) {
  kb::os::test::SwaySession session;
  if (!session.Error().empty()) {
    std::printf("wlr-foreign-toplevel: skipped: %s\n", session.Error().c_str());
    return;
  }
  kb::os::WlrFocusSource source(session.Display());
  FocusRecorder recorder;
  // Subscribes before any foot window opens, so the recorder's reports show when each window has
  // appeared.
  auto subscription = source.Subscribe(recorder.Callback());
  const std::vector<std::string> classes = {"bench-one", "bench-two"};
  for (const auto& c : classes) {
    const std::size_t from = recorder.Count();
    session.Command("exec foot --log-level=error --app-id=" + c);
    if (recorder.WaitForClass(from, c) < 0) {
      std::printf("wlr-foreign-toplevel: foot did not open\n");
      return;
    }
  }
  // Opens a connection of its own to sway's IPC socket for the focus commands.
  SwayIpc ipc(session.IpcSocket());
  if (!ipc.Ok()) {
    std::printf("wlr-foreign-toplevel: no IPC connection to sway\n");
    return;
  }
  PrintLatencies("wlr-foreign-toplevel (sway)", Switches(recorder, classes, rounds, [&](std::size_t i) {
                   ipc.Send("[app_id=" + classes[i] + "] focus");
                   ipc.DrainReply();
                 }));
  PrintIdle("wlr-foreign-toplevel", idle_seconds);
}

void BenchDbus(int rounds, int idle_seconds) {
  kb::os::test::BusSession bus;
  if (!bus.Error().empty()) {
    std::printf("session bus: skipped: %s\n", bus.Error().c_str());
    return;
  }
  kb::os::DbusFocusSource source("kwin", bus.Address());
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  // The desktop's side: one connection of its own, as the script's.
  sd_bus* desktop = nullptr;
  // Stops at the first failure. sd_bus_set_bus_client makes the connection do the bus handshake as
  // a client of the private bus.
  if (!subscription || sd_bus_new(&desktop) < 0 || sd_bus_set_address(desktop, bus.Address().c_str()) < 0 ||
      sd_bus_set_bus_client(desktop, 1) < 0 || sd_bus_start(desktop) < 0) {
    std::printf("session bus: no connection\n");
    // Releases the connection only if sd_bus_new created it.
    if (desktop) sd_bus_unref(desktop);
    return;
  }
  const std::vector<std::string> classes = {"bench-one", "bench-two"};
  PrintLatencies("session bus (KWin / GNOME Shell script)", Switches(recorder, classes, rounds, [&](std::size_t i) {
                   // Sent without waiting for the answer, as the scripts do.
                   sd_bus_call_method_async(desktop, nullptr, kb::os::kFocusBusName, kb::os::kFocusObjectPath,
                                            kb::os::kFocusInterface, "Activated", nullptr, nullptr, "ssu",
                                            classes[i].c_str(), "title", 0u);
                   // Pushes the queued call out now, so the request is actually sent inside the
                   // timed span.
                   sd_bus_flush(desktop);
                 }));
  PrintIdle("session bus", idle_seconds);
  // Flushes anything still queued, then closes and releases the desktop connection.
  sd_bus_flush_close_unref(desktop);
}

}  // namespace

// Reads flags in pairs, so any argument in a flag's place also consumes the one after it, and a
// lone trailing argument is ignored. A non-numeric count gives 0 rounds, which prints "no switch
// was reported".
int main(int argc, char** argv) {
  int rounds = 200;
  int idle_seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idle_seconds = std::atoi(argv[i + 1]);
  }
  // Each bench starts its own desktop session and tears it down on return before the next one
  // starts.
  BenchX11(rounds, idle_seconds);
  BenchSway(rounds, idle_seconds);
  BenchDbus(rounds, idle_seconds);
  return 0;
}
