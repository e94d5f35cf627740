#include "platform/os/linux/x11_window_cover.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace kb::os {
namespace {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// What is left of `r` outside `cut`: up to four strips.
void Subtract(const CoverRect& r, const CoverRect& cut, std::vector<CoverRect>& out) {
  const int left = std::max(r.x, cut.x);
  const int top = std::max(r.y, cut.y);
  const int right = std::min(r.x + r.width, cut.x + cut.width);
  const int bottom = std::min(r.y + r.height, cut.y + cut.height);
  if (left >= right || top >= bottom) {
    out.push_back(r);
    return;
  }
  if (r.y < top) out.push_back({r.x, r.y, r.width, top - r.y});
  if (bottom < r.y + r.height) out.push_back({r.x, bottom, r.width, r.y + r.height - bottom});
  if (r.x < left) out.push_back({r.x, top, left - r.x, bottom - top});
  if (right < r.x + r.width) out.push_back({right, top, r.x + r.width - right, bottom - top});
}

}  // namespace

bool CoveredWhole(const CoverRect& target, const std::vector<CoverRect>& rects) {
  if (target.width <= 0 || target.height <= 0) return false;
  std::vector<CoverRect> left{target};
  for (const CoverRect& cut : rects) {
    std::vector<CoverRect> next;
    for (const CoverRect& r : left) Subtract(r, cut, next);
    left = std::move(next);
    if (left.empty()) return true;
  }
  return left.empty();
}

X11WindowCover::X11WindowCover(const std::string& display, xcb_window_t window) : m_window(window) {
  int screen = 0;
  m_c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
  if (xcb_connection_has_error(m_c)) return;
  xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(m_c));
  for (int i = 0; i < screen && roots.rem > 1; ++i) xcb_screen_next(&roots);
  m_root = roots.data->root;
  const std::string manager = "_NET_WM_CM_S" + std::to_string(screen);
  Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      m_c, xcb_intern_atom(m_c, 0, static_cast<std::uint16_t>(manager.size()), manager.c_str()), nullptr));
  if (atom) m_compositorSelection = atom->atom;
  // Event masks are kept per client: these add the notices this watch
  // needs and leave the toolkit's own alone. Top-level windows' changes
  // come from the root; our window's own move to a new frame from itself.
  const std::uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &root_events);
  const std::uint32_t own_events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  Reply<xcb_generic_error_t> error(
      xcb_request_check(m_c, xcb_change_window_attributes_checked(m_c, window, XCB_CW_EVENT_MASK, &own_events)));
  m_ok = error == nullptr;
}

X11WindowCover::~X11WindowCover() {
  if (m_c) xcb_disconnect(m_c);
}

int X11WindowCover::EventFd() const { return xcb_get_file_descriptor(m_c); }

xcb_window_t X11WindowCover::TopLevel() const {
  xcb_window_t at = m_window;
  for (int depth = 0; depth < 16; ++depth) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, at), nullptr));
    if (!tree) return XCB_WINDOW_NONE;
    if (tree->parent == m_root || tree->parent == XCB_WINDOW_NONE) return at;
    at = tree->parent;
  }
  return XCB_WINDOW_NONE;
}

bool X11WindowCover::Evaluate() const {
  // A compositing manager draws every window from its own copy and lays
  // a screen-wide window of its own over them: stacking says nothing then,
  // and the toolkit's exposure is all there is to go by.
  Reply<xcb_get_selection_owner_reply_t> compositor(
      xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_compositorSelection), nullptr));
  if (!compositor || compositor->owner != XCB_WINDOW_NONE) return false;
  const xcb_window_t top = TopLevel();
  if (top == XCB_WINDOW_NONE) return false;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr));
  if (!tree) return false;
  // Children come bottom to top: ours, then those stacked above it.
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  const auto ours = std::find(children, children + count, top);
  if (ours == children + count) return false;
  std::vector<xcb_window_t> windows(ours, children + count);
  // Every question first, then every answer: one round trip.
  std::vector<xcb_get_geometry_cookie_t> geometry;
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  for (xcb_window_t w : windows) {
    geometry.push_back(xcb_get_geometry(m_c, w));
    attributes.push_back(xcb_get_window_attributes(m_c, w));
  }
  CoverRect target;
  std::vector<CoverRect> above;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_c, geometry[i], nullptr));
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(m_c, attributes[i], nullptr));
    if (!g || !a) continue;  // gone meanwhile
    const CoverRect r{g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
    if (i == 0) {
      target = r;
      continue;
    }
    // Input-only windows draw nothing; unmapped ones are not there.
    if (a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) above.push_back(r);
  }
  return CoveredWhole(target, above);
}

std::optional<bool> X11WindowCover::TakeCovered() {
  bool news = !m_reported.has_value();
  while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
    news = true;
    std::free(event);
  }
  if (!news || Lost()) return std::nullopt;
  const bool covered = Evaluate();
  if (m_reported == covered) return std::nullopt;
  m_reported = covered;
  return covered;
}

bool X11WindowCover::Lost() const { return xcb_connection_has_error(m_c) != 0; }

std::unique_ptr<WindowCover> PlatformWindowCover(std::string_view window_system, std::uint64_t window) {
  if (window_system != "xcb" || window == 0 || window > 0xFFFFFFFFu) return nullptr;
  auto cover = std::make_unique<X11WindowCover>(std::string(), static_cast<xcb_window_t>(window));
  if (!cover->Ok()) return nullptr;
  return cover;
}

}  // namespace kb::os
