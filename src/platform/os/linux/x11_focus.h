#pragma once
#include <memory>
#include <string>

#include "platform/os/focus.h"

namespace kb::os {

// The window in front on an X11 display: the window manager names it in
// the root window's _NET_ACTIVE_WINDOW, whose changes arrive as property
// events (no polling). The class comes from WM_CLASS, the title from
// _NET_WM_NAME (else WM_NAME), the executable from _NET_WM_PID when the
// window's client runs on this machine. Title changes of the window in
// front are reported too. Each subscription has its own connection and
// thread; Subscribe gives null when the display cannot be opened.
class X11FocusSource final : public FocusSource {
 public:
  // `display` as in $DISPLAY; empty: the DISPLAY variable.
  explicit X11FocusSource(std::string display = {}) : display_(std::move(display)) {}
  [[nodiscard]] std::string_view Name() const override { return "x11"; }
  [[nodiscard]] std::unique_ptr<FocusSubscription> Subscribe(
      std::function<void(const FocusedWindow&)> changed) override;

 private:
  std::string display_;
};

}  // namespace kb::os
