#pragma once
#include <memory>
#include <string>

#include "platform/os/focus.h"

namespace kb::os {

// Where desktops without a window-in-front protocol of their own (KDE
// Plasma's KWin, GNOME Shell on Wayland) tell it: a small script of the
// package running inside the desktop (data/kwin, data/gnome-shell) calls
//   Activated(s window_class, s title, u pid)
// on the name, object path and interface below, on the session bus, each
// time another window comes to the front (pid 0 when unknown; the desktop
// runs on this machine, so the executable comes from the process).
inline constexpr char kFocusBusName[] = "io.github.kbconfig.Focus";
inline constexpr char kFocusObjectPath[] = "/io/github/kbconfig/Focus";
inline constexpr char kFocusInterface[] = "io.github.kbconfig.Focus";

// Receives those calls: a subscription owns the bus name (the desktop's
// script sees it appear and says the window in front at once) and reports
// on a thread of its own. The first report is the empty window: nothing is
// known before the desktop speaks. One subscription at a time owns the
// name; Subscribe gives null while another program (or subscription)
// holds it, or when there is no session bus.
class DbusFocusSource final : public FocusSource {
 public:
  // `name` for logs and kbctl ("kwin", "gnome-shell"); `address` the bus's
  // address (as in DBUS_SESSION_BUS_ADDRESS); empty: the session bus.
  explicit DbusFocusSource(std::string name, std::string address = {})
      : name_(std::move(name)), address_(std::move(address)) {}
  [[nodiscard]] std::string_view Name() const override { return name_; }
  [[nodiscard]] std::unique_ptr<FocusSubscription> Subscribe(
      std::function<void(const FocusedWindow&)> changed) override;

 private:
  std::string name_;
  std::string address_;
};

}  // namespace kb::os
