#pragma once
// X11: whether the windows stacked above ours cover it whole, worked out
// from the root window's stacking order and geometry whenever a top-level
// window is mapped, moved, restacked or goes. The server's own
// visibility notices cannot serve: a window whose depth differs from its
// frame's (a translucent toolkit window in a window manager's frame) is
// redirected by the server and always reported unobscured. Under a
// compositing manager nothing is said (the window is taken as seen). A
// connection
// of our own keeps the toolkit's event masks and queue as they are.
#include <xcb/xcb.h>

#include <string>
#include <vector>

#include "platform/os/window_cover.h"

namespace kb::os {

struct CoverRect {
  int x = 0, y = 0, width = 0, height = 0;
};
// Whether `rects` together cover `target` whole.
bool CoveredWhole(const CoverRect& target, const std::vector<CoverRect>& rects);

class X11WindowCover final : public WindowCover {
 public:
  // `display` as in $DISPLAY (empty: $DISPLAY).
  X11WindowCover(const std::string& display, xcb_window_t window);
  ~X11WindowCover() override;
  X11WindowCover(const X11WindowCover&) = delete;
  X11WindowCover& operator=(const X11WindowCover&) = delete;

  // Whether the display answered and the window exists.
  bool Ok() const { return m_ok; }
  int EventFd() const override;
  std::optional<bool> TakeCovered() override;
  bool Lost() const override;

 private:
  // The child of the root that holds our window (its frame, or itself).
  xcb_window_t TopLevel() const;
  bool Evaluate() const;

  xcb_connection_t* m_c = nullptr;
  xcb_window_t m_window;
  xcb_window_t m_root = XCB_WINDOW_NONE;
  xcb_atom_t m_compositorSelection = XCB_ATOM_NONE;
  bool m_ok = false;
  std::optional<bool> m_reported;
};

}  // namespace kb::os
