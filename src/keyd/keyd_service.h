#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "keyd/event_loop.h"
#include "keyd/evdev_keyboard.h"
#include "contracts/filter_stage.h"
#include "keyd/panic_chord.h"
#include "keyd/socket_server.h"
#include "keyd/uhid_virtual_keyboard.h"

struct udev;
struct udev_monitor;
struct sd_login_monitor;

namespace kb::keyd {

// Who may connect: root, the members of the service's group, and the user
// whose session is the active one on the keyboard's seat (the user logind
// hands the seat's devices to).
//
// The seat's user is let in only while the service can follow the seat
// (its sd-login monitor exists): otherwise a user who left the seat would
// keep the connection, so only root and the group may connect.
class SeatPolicy final : public PeerPolicy {
 public:
  SeatPolicy(std::string seat, std::optional<gid_t> group) : seat_(std::move(seat)), group_(group) {}
  bool Allowed(const PeerCredentials& peer) override;
  bool AtSeat(const PeerCredentials& peer) override;
  void SetSeat(std::string seat) { seat_ = std::move(seat); }
  const std::string& Seat() const { return seat_; }
  void SetSeatFollowed(bool followed) { seat_followed_ = followed; }

 private:
  std::string seat_;
  std::optional<gid_t> group_;
  bool seat_followed_ = true;
};

struct ServiceOptions {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::string socket_path;
  std::string group = "kbconfig";
  // Empty: the keyboard's own seat (udev's ID_SEAT, seat0 without one).
  std::string seat;
};

// The companion service: the filter on the keyboard's event nodes and the
// virtual keyboard, behind the socket. Runs on its event loop's thread.
// Destroying it releases every key its devices hold down, lets the grabs
// go and removes its devices and its socket.
class KeydService {
 public:
  using Log = std::function<void(const std::string&)>;

  KeydService(EventLoop& loop, ServiceOptions options, Log log);
  ~KeydService();
  KeydService(const KeydService&) = delete;
  KeydService& operator=(const KeydService&) = delete;

  // Listens, creates the virtual keyboard, takes the keyboard's nodes that
  // are there and watches for more. False (with the reason) only when the
  // socket cannot be had; missing devices are logged and waited for.
  bool Start(std::string* error);

  std::size_t KeyboardNodeCount() const { return keyboards_.size(); }

 private:
  void AddKeyboard(const std::string& devnode);
  bool OnKey(const KeyChange& change);
  void Panic();
  void ResumeAfterPanic();
  void RemoveKeyboard(const std::string& devnode);
  void OnDeviceEvent();
  void OnLoginChange();
  void Say(const std::string& line) const;

  EventLoop& loop_;
  ServiceOptions options_;
  Log log_;
  FilterStage stage_;
  std::unique_ptr<SeatPolicy> policy_;
  std::unique_ptr<UhidVirtualKeyboard> virtual_;
  std::map<std::string, std::unique_ptr<EvdevKeyboard>> keyboards_;
  std::unique_ptr<SocketServer> server_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  sd_login_monitor* login_ = nullptr;
  PanicChord chord_;
  int panic_timer_fd_ = -1;
  // After the panic chord: no keyboard is grabbed until a program joins.
  bool panicked_ = false;
};

// The group's id, nullopt when the system has no such group.
std::optional<gid_t> GroupId(const std::string& name);

}  // namespace kb::keyd
