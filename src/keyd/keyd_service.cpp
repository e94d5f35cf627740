/*
 * Ties the keyboard filter together on one event loop: Start builds the seat policy and then the
 * socket server that refers to it, a panic timer, the virtual keyboard, a kernel udev monitor, the
 * matching event nodes present now and an sd-login monitor, each watched by a loop callback. Key
 * changes read from each grabbed node pass through OnKey, which tracks the panic chord before the
 * socket server decides whether the key reaches the desktop. A panic drops every connection and
 * node and sets panicked_, which keeps plugged nodes out until the joined hook calls
 * ResumeAfterPanic. Plugs and unplugs come through OnDeviceEvent, and seat changes through
 * OnLoginChange, which has the server recheck its peers.
 */
#include "keyd/keyd_service.h"

#include <grp.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace kb::keyd {

// The entry must fit a 16 KiB buffer; a lookup that fails for any reason, ERANGE included, counts
// as no such group.
std::optional<gid_t> GroupId(const std::string& name) {
  std::array<char, 16384> buffer{};
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return found->gr_gid;
}

// Checked in order: root, then the group (only when it exists), then the active user of the seat.
bool SeatPolicy::Allowed(const PeerCredentials& peer) {
  if (peer.uid == 0) return true;
  if (group_ && std::find(peer.groups.begin(), peer.groups.end(), *group_) != peer.groups.end()) return true;
  return AtSeat(peer);
}

bool SeatPolicy::AtSeat(const PeerCredentials& peer) {
  if (!seat_followed_) return false;
  // Asked anew each time: the answer changes when another user's session
  // becomes the seat's active one.
  uid_t active = 0;
  // A failed query, such as a seat with no active session, refuses.
  return ::sd_seat_get_active(seat_.c_str(), nullptr, &active) >= 0 && active == peer.uid;
}

namespace {

// The seat udev assigned the event node to (ID_SEAT), seat0 without one.
std::string SeatOf(udev* context, const std::string& devnode) {
  std::string seat = "seat0";
  if (context == nullptr) return seat;
  // "/dev/input/event5" gives "event5"; with no slash, rfind yields npos and npos + 1 wraps to 0,
  // keeping the whole string.
  const std::string sysname = devnode.substr(devnode.rfind('/') + 1);
  udev_device* device = udev_device_new_from_subsystem_sysname(context, "input", sysname.c_str());
  if (device == nullptr) return seat;
  // An empty ID_SEAT keeps seat0 as well.
  if (const char* value = udev_device_get_property_value(device, "ID_SEAT"); value != nullptr && *value != '\0') {
    seat = value;
  }
  udev_device_unref(device);
  return seat;
}

}  // namespace

KeydService::KeydService(EventLoop& loop, ServiceOptions options, Log log)
    : loop_(loop), options_(std::move(options)), log_(std::move(log)) {}

KeydService::~KeydService() {
  // The socket first: no request arrives while the devices go.
  server_.reset();
  while (!keyboards_.empty()) RemoveKeyboard(keyboards_.begin()->first);
  // The virtual keyboard goes after the nodes, so the last RemoveKeyboard above can still release
  // its keys.
  if (virtual_) {
    loop_.Remove(virtual_->Fd());
    virtual_.reset();
  }
  if (monitor_ != nullptr) {
    loop_.Remove(udev_monitor_get_fd(monitor_));
    udev_monitor_unref(monitor_);
  }
  // Released after the monitor that was made from this context.
  if (udev_ != nullptr) udev_unref(udev_);
  if (login_ != nullptr) {
    loop_.Remove(sd_login_monitor_get_fd(login_));
    sd_login_monitor_unref(login_);
  }
  if (panic_timer_fd_ >= 0) {
    loop_.Remove(panic_timer_fd_);
    ::close(panic_timer_fd_);
  }
}

void KeydService::Say(const std::string& line) const {
  if (log_) log_(line);
}

bool KeydService::Start(std::string* error) {
  const auto group = GroupId(options_.group);
  if (!group) Say("no group \"" + options_.group + "\" on this system: only root and the seat's user may connect");
  // Made before the server, which keeps a reference to it; an empty seat option starts at seat0
  // and AddKeyboard may move it.
  policy_ = std::make_unique<SeatPolicy>(options_.seat.empty() ? "seat0" : options_.seat, group);

  SocketServer::Hooks hooks;
  // The program that played through the virtual keyboard is gone: nothing
  // it pressed may stay down.
  hooks.filter_released = [this] {
    if (virtual_) virtual_->ReleaseAll();
  };
  hooks.log = log_;
  hooks.joined = [this] { ResumeAfterPanic(); };
  // Reports failure when there is no virtual keyboard.
  hooks.output_report = [this](std::span<const std::uint8_t> report) { return virtual_ && virtual_->Play(report); };
  server_ = std::make_unique<SocketServer>(loop_, stage_, *policy_, std::move(hooks));
  // The only failure that makes Start return false; everything after it is logged and waited for.
  if (!server_->Listen(options_.socket_path, error)) return false;
  panic_timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (panic_timer_fd_ < 0 || !loop_.Add(panic_timer_fd_, EPOLLIN, [this](std::uint32_t) { Panic(); })) {
    Say("cannot watch for the panic chord");
  }

  std::string why;
  virtual_ = UhidVirtualKeyboard::Create(&why);
  if (virtual_) {
    loop_.Add(virtual_->Fd(), EPOLLIN, [this](std::uint32_t) { virtual_->OnReadable(); });
  } else {
    Say("no virtual keyboard (" + why + "): assigned keys cannot type");
  }

  // Plugs and unplugs as the kernel tells them: the service grabs a
  // keyboard before the desktop's own handling of it starts, and it works
  // where no udev daemon runs.
  udev_ = udev_new();
  if (udev_ != nullptr) monitor_ = udev_monitor_new_from_netlink(udev_, "kernel");
  if (monitor_ != nullptr && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) >= 0 &&
      udev_monitor_enable_receiving(monitor_) >= 0) {
    loop_.Add(udev_monitor_get_fd(monitor_), EPOLLIN, [this](std::uint32_t) { OnDeviceEvent(); });
  } else {
    Say("cannot watch for the keyboard being plugged in: only the nodes present now are filtered");
  }

  // Matched by the vendor and product ids in the options.
  const auto nodes = FindKeyboardNodes(options_.vendor, options_.product);
  if (nodes.empty()) Say("the keyboard is not plugged in; waiting for it");
  for (const std::string& node : nodes) AddKeyboard(node);

  if (::sd_login_monitor_new(nullptr, &login_) >= 0) {
    loop_.Add(sd_login_monitor_get_fd(login_), static_cast<std::uint32_t>(sd_login_monitor_get_events(login_)),
              [this](std::uint32_t) { OnLoginChange(); });
  } else {
    // Cleared so that the destructor does not touch a monitor that was never made.
    login_ = nullptr;
    policy_->SetSeatFollowed(false);
    Say("cannot watch the seat's sessions: only root and the members of the group may connect");
  }
  return true;
}

void KeydService::AddKeyboard(const std::string& devnode) {
  // A node already taken, for example at Start and then again by a udev "add", is ignored.
  if (keyboards_.count(devnode) != 0) return;
  std::string why;
  auto keyboard = EvdevKeyboard::Open(devnode, &why);
  if (!keyboard) {
    Say(why);
    return;
  }
  // Only without a configured seat: a node at seat1 switches the policy to seat1, and Recheck
  // closes connections whose users no longer pass.
  if (options_.seat.empty()) {
    const std::string seat = SeatOf(udev_, devnode);
    if (seat != policy_->Seat()) {
      policy_->SetSeat(seat);
      Say("the keyboard is at " + seat);
      if (server_) server_->Recheck();
    }
  }
  // The callbacks keep this raw pointer; RemoveKeyboard removes both fds from the loop before the
  // map entry that owns the keyboard is erased.
  EvdevKeyboard* raw = keyboard.get();
  const bool watched =
      loop_.Add(raw->Fd(), EPOLLIN, [this, raw, devnode](std::uint32_t) {
        // A false return means the node can no longer be read, so the keyboard is removed from
        // inside its own callback, which the loop permits.
        if (!raw->OnReadable([this](const KeyChange& change) { return OnKey(change); })) {
          RemoveKeyboard(devnode);
        }
      }) &&
      loop_.Add(raw->CloneFd(), EPOLLIN, [raw](std::uint32_t) { raw->OnCloneReadable(); });
  if (!watched) {
    // Undoes the first Add when only the clone's failed; the keyboard itself is freed on return.
    loop_.Remove(raw->Fd());
    Say("cannot watch " + devnode);
    return;
  }
  Say("filtering " + devnode + (raw->Grabbed() ? "" : " (grabbed once no key is down)"));
  keyboards_.emplace(devnode, std::move(keyboard));
}

bool KeydService::OnKey(const KeyChange& change) {
  // The chord works whatever the program holding the filter does with the
  // keys (it sees them as any others).
  const bool was_held = chord_.Held();
  // The timer changes only when the chord's held state flips: it is armed for kHold (1000 ms, cast
  // to 1 s) on becoming held and disarmed with a zero setting on release.
  if (chord_.Feed(change) != was_held && panic_timer_fd_ >= 0) {
    itimerspec when{};
    if (chord_.Held()) {
      when.it_value.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(PanicChord::kHold).count();
    }
    ::timerfd_settime(panic_timer_fd_, 0, &when, nullptr);
  }
  // The result tells the keyboard whether the change goes on to the desktop.
  return server_->Key(change);
}

void KeydService::Panic() {
  std::uint64_t expirations = 0;
  // Reading clears the expiry so the fd stops being readable; an expiry that arrives after the
  // chord was broken does nothing.
  [[maybe_unused]] const ssize_t got = ::read(panic_timer_fd_, &expirations, sizeof expirations);
  if (!chord_.Held()) return;
  Say("panic chord (Backspace, Escape and Enter held): released every key, let the keyboard go and "
      "stopped filtering until a program takes the filter again");
  // The nodes are dropped below, so releases of the chord's keys will not be seen; the chord
  // starts empty.
  chord_ = PanicChord();
  // Keeps udev "add" events from taking nodes until a program joins.
  panicked_ = true;
  if (server_) server_->DropAll();
  if (virtual_) virtual_->ReleaseAll();
  while (!keyboards_.empty()) RemoveKeyboard(keyboards_.begin()->first);
}

void KeydService::ResumeAfterPanic() {
  // Runs on every join; only the first after a panic takes the nodes back.
  if (!panicked_) return;
  panicked_ = false;
  Say("a program took the filter: filtering the keyboard again");
  for (const std::string& node : FindKeyboardNodes(options_.vendor, options_.product)) AddKeyboard(node);
}

void KeydService::RemoveKeyboard(const std::string& devnode) {
  auto it = keyboards_.find(devnode);
  if (it == keyboards_.end()) return;
  loop_.Remove(it->second->Fd());
  loop_.Remove(it->second->CloneFd());
  keyboards_.erase(it);
  Say("stopped filtering " + devnode);
  // Only when no node of the keyboard is left.
  if (keyboards_.empty()) {
    // Unplugged: what its keys held down, here and in the program, ends.
    if (server_) server_->KeyboardGone();
    if (virtual_) virtual_->ReleaseAll();
  }
}

void KeydService::OnDeviceEvent() {
  for (;;) {
    // Takes events until none is waiting, so one wakeup handles a burst.
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (device == nullptr) return;
    const char* action = udev_device_get_action(device);
    const char* sysname = udev_device_get_sysname(device);
    // Only evdev nodes: "event7" gives "/dev/input/event7", while "js0" or "mouse0" are skipped. A
    // removal is handled even while panicked, and an unknown node is ignored.
    if (action != nullptr && sysname != nullptr && std::strncmp(sysname, "event", 5) == 0) {
      const std::string devnode = std::string("/dev/input/") + sysname;
      if (std::strcmp(action, "add") == 0 && !panicked_ && NodeMatches(sysname, options_.vendor, options_.product)) {
        AddKeyboard(devnode);
      } else if (std::strcmp(action, "remove") == 0) {
        RemoveKeyboard(devnode);
      }
    }
    udev_device_unref(device);
  }
}

void KeydService::OnLoginChange() {
  // Flushing clears what is pending so that the fd becomes readable again only on the next change.
  sd_login_monitor_flush(login_);
  if (server_) server_->Recheck();
}

}  // namespace kb::keyd
