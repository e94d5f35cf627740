// kbconfig-keyd: the companion service that stands in, on Linux, for the
// filter driver and the virtual HID device of the keyboard program. Run by
// systemd (data/systemd/kbconfig-keyd.service) as root.
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/app_config.h"
#include "keyd/event_loop.h"
#include "contracts/keyd_protocol.h"
#include "keyd/keyd_service.h"
#include "keyd/service_log.h"

namespace {

// KB_KEYD_CONFIG_FILES is a string fixed at build time and spliced in here; main splits it at
// colons and tries the files in that order.
constexpr char kUsage[] =
    "Usage: kbconfig-keyd [OPTION]...\n"
    "The keyboard program's companion service: filters the keyboard's keys for\n"
    "its assignments and types them through a virtual keyboard.\n"
    "  --config FILE   take the keyboard's ids from this config.xml\n"
    "                  (default: the first of " KB_KEYD_CONFIG_FILES ")\n"
    "  --vendor HEX, --product HEX   the keyboard's ids, instead of a config.xml\n"
    "  --socket PATH   where programs connect (default /run/kbconfig/keyd.sock)\n"
    "  --group NAME    members may connect besides root and the seat's user\n"
    "                  (default kbconfig)\n"
    "  --seat NAME     the keyboard's seat (default: the one udev gives it,\n"
    "                  ID_SEAT, or seat0)\n";

// The journal reads standard error. A reader that stalls must not stall the
// loop that carries the keys: lines it has no room for are dropped and
// counted.
void Log(const std::string& line) {
  // A function-local static: the writer is made on the first Log call and then shared by every
  // later call, including those from the service, which is given Log as its logger.
  static kb::keyd::NonBlockingLogWriter writer(STDERR_FILENO);
  writer.Write(line);
}

// systemd's watchdog: a heartbeat from the loop itself at half the
// interval, so a loop that hangs gets the service restarted (and the
// keyboard, whose grab ends with the process, back to the desktop).
int StartWatchdog(kb::keyd::EventLoop& loop) {
  std::uint64_t interval = 0;
  // sd_watchdog_enabled reports the interval in microseconds. A result of zero or less means no
  // watchdog was asked for, and -1 tells main there is no timer to take down.
  if (::sd_watchdog_enabled(0, &interval) <= 0 || interval == 0) return -1;
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer < 0) return -1;
  // Example: an interval of 3,000,000 µs gives 1,500,000 µs, which is it_value 1 s plus
  // 500,000,000 ns. it_interval repeats that period.
  const std::uint64_t half = interval / 2;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(half / 1000000);
  when.it_value.tv_nsec = static_cast<long>((half % 1000000) * 1000);
  when.it_interval = when.it_value;
  ::timerfd_settime(timer, 0, &when, nullptr);
  loop.Add(timer, EPOLLIN, [timer](std::uint32_t) {
    std::uint64_t expirations = 0;
    // Reading the expiration count drains the timerfd; until it is read, the descriptor stays
    // readable.
    [[maybe_unused]] const ssize_t got = ::read(timer, &expirations, sizeof expirations);
    ::sd_notify(0, "WATCHDOG=1");
  });
  return timer;
}

// Accepts an optional 0x or 0X prefix and then one to four hex digits. "258a" gives 0x258a and
// "0x1" gives 1, while "", "0x", "12345" and "g1" give nullopt. Four digits are at most 0xFFFF, so
// the final cast keeps every bit.
std::optional<std::uint16_t> ParseId(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return static_cast<std::uint16_t>(value);
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Each colon ends one part, and empty parts are kept: "a:b" gives {"a","b"}, "a:" gives
  // {"a",""}, and "" gives {""}.
  for (std::size_t colon; (colon = list.find(':', start)) != std::string::npos; start = colon + 1) {
    parts.push_back(list.substr(start, colon - start));
  }
  parts.push_back(list.substr(start));
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  kb::keyd::ServiceOptions options;
  options.socket_path = kb::keyd::kDefaultSocketPath;
  std::optional<std::string> config;
  std::optional<std::uint16_t> vendor, product;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // --help and --version are checked before the value check, so they take no value and end the
    // program on the spot.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("kbconfig-keyd %s\n", KB_VERSION);
      return 0;
    }
    // Every other option takes a value. A lone unknown option at the end is therefore reported as
    // needing a value rather than as unknown.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "kbconfig-keyd: %s needs a value\n%s", argv[i], kUsage);
      return 2;
    }
    // After ++i, argv[i - 1] is the option name, and the error messages below use it.
    const std::string value = argv[++i];
    if (arg == "--config") {
      config = value;
    } else if (arg == "--vendor" || arg == "--product") {
      const auto id = ParseId(value);
      if (!id) {
        std::fprintf(stderr, "kbconfig-keyd: %s takes a hexadecimal id such as 258a, not \"%s\"\n", argv[i - 1],
                     value.c_str());
        return 2;
      }
      (arg == "--vendor" ? vendor : product) = id;
    } else if (arg == "--socket") {
      options.socket_path = value;
    } else if (arg == "--group") {
      options.group = value;
    } else if (arg == "--seat") {
      options.seat = value;
    } else {
      std::fprintf(stderr, "kbconfig-keyd: unknown option %s\n%s", argv[i - 1], kUsage);
      return 2;
    }
  }

  // An id pair is all or nothing; a vendor without a product is refused.
  if (vendor.has_value() != product.has_value()) {
    std::fprintf(stderr, "kbconfig-keyd: give both --vendor and --product, or neither\n");
    return 2;
  }
  if (vendor) {
    options.vendor = *vendor;
    options.product = *product;
  } else {
    // With --config only that file is tried. Otherwise each file of the built-in list is tried in
    // order, and the first one that loads wins.
    const std::vector<std::string> candidates = config ? std::vector<std::string>{*config} : Split(KB_KEYD_CONFIG_FILES);
    bool loaded = false;
    for (const std::string& file : candidates) {
      kb::AppConfig settings;
      if (!settings.Load(file)) continue;
      // The static_cast keeps the low 16 bits of each id.
      options.vendor = static_cast<std::uint16_t>(settings.vendor_id());
      options.product = static_cast<std::uint16_t>(settings.product_id());
      char ids[32];
      // Example: vendor 0x258a and product 0x1 print as "258a:0001".
      std::snprintf(ids, sizeof ids, "%04x:%04x", options.vendor, options.product);
      Log("the keyboard of " + file + ": " + ids);
      loaded = true;
      break;
    }
    if (!loaded) {
      std::fprintf(stderr,
                   "kbconfig-keyd: cannot read the keyboard's ids from %s; give --config FILE or "
                   "--vendor and --product\n",
                   config ? config->c_str() : KB_KEYD_CONFIG_FILES);
      return 2;
    }
  }

  // Termination comes through the loop, so that the service's teardown
  // releases every key and lets the grabs go.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  // The three signals are blocked before signalfd is made, so they reach the loop as readable
  // events. Otherwise their default action would end the process without the service's teardown.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);

  kb::keyd::EventLoop loop;
  if (!loop.Ok() || signal_fd < 0) {
    Log("cannot set up the event loop");
    return 1;
  }
  // The handler does not read the signalfd; it only asks the loop to stop.
  loop.Add(signal_fd, EPOLLIN, [&loop](std::uint32_t) { loop.Stop(); });
  int status = 0;
  {
    // The service lives in this inner scope, so its destructor, which does the teardown, runs
    // before signal_fd is removed and closed.
    kb::keyd::KeydService service(loop, options, Log);
    std::string error;
    if (!service.Start(&error)) {
      Log(error + " (is another kbconfig-keyd running?)");
      status = 1;
    } else {
      Log("listening at " + options.socket_path);
      // systemd's start returns now: the device console tool that started
      // it then finds the socket and the virtual keyboard.
      ::sd_notify(0, "READY=1");
      // The watchdog is armed only once Start has succeeded and READY=1 has been sent.
      const int watchdog = StartWatchdog(loop);
      if (!loop.Run()) status = 1;
      // The timer is taken out of the loop before its descriptor is closed.
      if (watchdog >= 0) {
        loop.Remove(watchdog);
        ::close(watchdog);
      }
      ::sd_notify(0, "STOPPING=1");
    }
  }
  loop.Remove(signal_fd);
  ::close(signal_fd);
  return status;
}
