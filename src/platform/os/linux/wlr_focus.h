#pragma once
#include <memory>
#include <string>

#include "platform/os/focus.h"

namespace kb::os {

// The window in front on a wlroots compositor (sway and others), told by
// the foreign-toplevel management protocol: the toplevel whose state holds
// "activated" gives the app id (as window_class) and the title; Wayland
// never tells the executable. With several activated (one per seat) the
// most recently activated wins. Events of one read are taken together, so
// a switch is one change, not a pass through "nothing in front". Each
// subscription has its own connection and thread; Subscribe gives null
// when the compositor cannot be reached or does not offer the protocol.
class WlrFocusSource final : public FocusSource {
 public:
  // `display` as in $WAYLAND_DISPLAY; empty: the WAYLAND_DISPLAY variable.
  explicit WlrFocusSource(std::string display = {}) : display_(std::move(display)) {}
  [[nodiscard]] std::string_view Name() const override { return "wlr-foreign-toplevel"; }
  [[nodiscard]] std::unique_ptr<FocusSubscription> Subscribe(
      std::function<void(const FocusedWindow&)> changed) override;

  // Whether the compositor offers the protocol (one short connection).
  [[nodiscard]] bool Offered() const;

 private:
  std::string display_;
};

}  // namespace kb::os
