#pragma once
// A client of an X display for the focus tests and benchmark: top-level
// windows with the properties real programs set.
#include <poll.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace kb::os::test {

// What a test window says of itself; unset properties are left out.
struct WindowProps {
  std::string instance_and_class;  // WM_CLASS as stored: "one\0One\0"
  std::optional<std::string> net_title;  // _NET_WM_NAME, UTF-8
  std::optional<std::string> legacy_title;  // WM_NAME, Latin-1
  std::optional<std::uint32_t> pid;
  std::optional<std::string> machine;  // WM_CLIENT_MACHINE
};

// A client of the display making top-level windows.
class Client {
 public:
  explicit Client(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~Client() { xcb_disconnect(c_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Ok() const { return xcb_connection_has_error(c_) == 0; }

  xcb_window_t Open(const WindowProps& props) {
    const xcb_window_t window = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    SetText(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, props.instance_and_class);
    // Takes the input focus and starts shown (flags: input and state
    // hints), as toolkit windows say.
    const std::array<std::uint32_t, 9> hints = {3, 1, 1, 0, 0, 0, 0, 0, 0};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints.data());
    if (props.net_title) SetText(window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), *props.net_title);
    if (props.legacy_title) SetText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, *props.legacy_title);
    if (props.machine) SetText(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, *props.machine);
    if (props.pid) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                          &*props.pid);
    }
    xcb_map_window(c_, window);
    xcb_flush(c_);
    return WaitManaged(window) ? window : xcb_window_t{XCB_WINDOW_NONE};
  }

  // A window that no window manager handles, over the whole screen as a
  // screen locker's is unless told where; shown at once.
  xcb_window_t OpenCover(std::optional<std::array<int, 4>> where = std::nullopt) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const std::array<int, 4> r = where.value_or(std::array<int, 4>{0, 0, screen->width_in_pixels,
                                                                   screen->height_in_pixels});
    const std::uint32_t override_redirect = 1;
    const xcb_window_t window = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(r[0]),
                      static_cast<std::int16_t>(r[1]), static_cast<std::uint16_t>(r[2]),
                      static_cast<std::uint16_t>(r[3]), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
    xcb_map_window(c_, window);
    xcb_flush(c_);
    return window;
  }

  // Takes selection `name` (a compositing manager announces itself so).
  void ClaimSelection(const char* name) {
    const xcb_window_t owner = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c_, owner, Atom(name), XCB_CURRENT_TIME);
    xcb_flush(c_);
  }

  void SetTitle(xcb_window_t window, const std::string& title) {
    SetText(window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), title);
    xcb_flush(c_);
  }

  // Asks the window manager to bring `window` to the front, as a pager
  // does (what xdotool windowactivate sends).
  void RequestActive(xcb_window_t window) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // from a pager
    xcb_send_event(c_, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c_);
  }

  // Returns once the server has handled everything sent before.
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  void Close(xcb_window_t window) {
    xcb_destroy_window(c_, window);
    xcb_flush(c_);
  }

 private:
  // The window manager takes a window into a frame of its own once it
  // manages it; until then it would not bring it to the front.
  bool WaitManaged(xcb_window_t window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        const bool framed = (event->response_type & 0x7F) == XCB_REPARENT_NOTIFY &&
                            reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window == window;
        std::free(event);
        if (framed) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{xcb_get_file_descriptor(c_), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
    }
  }

  xcb_atom_t Atom(const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }
  void SetText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& text) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, property, type, 8, static_cast<std::uint32_t>(text.size()),
                        text.data());
  }

  xcb_connection_t* c_;
};

}  // namespace kb::os::test
