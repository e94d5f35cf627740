#include "platform/os/linux/x11_focus.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/os/linux/focus_thread.h"
#include "platform/os/linux/process_name.h"

namespace kb::os {
namespace {

template <typename T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

enum AtomIndex { kActiveWindow, kWmName, kUtf8String, kWmPid, kAtomCount };
constexpr std::array<const char*, kAtomCount> kAtomNames = {"_NET_ACTIVE_WINDOW", "_NET_WM_NAME",
                                                            "UTF8_STRING", "_NET_WM_PID"};
// Property texts longer than this are cut (in 4-byte units).
constexpr std::uint32_t kMaxTextWords = 1024;

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

std::string ThisHost() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

class X11FocusConnection final : public FocusConnection {
 public:
  static std::unique_ptr<X11FocusConnection> Open(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    auto made = std::unique_ptr<X11FocusConnection>(new X11FocusConnection(connection));
    if (xcb_connection_has_error(connection) || !made->Start()) return nullptr;
    return made;
  }
  ~X11FocusConnection() override { xcb_disconnect(connection_); }
  X11FocusConnection(const X11FocusConnection&) = delete;
  X11FocusConnection& operator=(const X11FocusConnection&) = delete;

  int Fd() const override { return xcb_get_file_descriptor(connection_); }

  bool Pump() override {
    // Reading the window in front waits for replies, during which events
    // may be queued: go on until none is left and nothing is stale.
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        Handle(*event);
        std::free(event);
      }
      if (!active_stale_ && !window_stale_) break;
      Refresh();
    }
    xcb_flush(connection_);
    return xcb_connection_has_error(connection_) == 0;
  }

  FocusedWindow Current() const override { return current_; }

 private:
  explicit X11FocusConnection(xcb_connection_t* connection) : connection_(connection) {}

  bool Start() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (std::size_t i = 0; i < kAtomCount; ++i) {
      cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                   kAtomNames[i]);
    }
    for (std::size_t i = 0; i < kAtomCount; ++i) {
      XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
      if (!reply) return false;
      atoms_[i] = reply->atom;
    }
    // Listen first, then read: a change in between is not lost.
    SelectProperties(root_, true);
    return Pump();
  }

  // On the root window: its properties. On the window in front: its
  // properties and its end.
  void SelectProperties(xcb_window_t window, bool on) {
    std::uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    if (on && window != root_) mask |= XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // A window already gone answers with an error event, which is ignored.
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
  }

  void Handle(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7F) == XCB_DESTROY_NOTIFY) {
      // Some window managers (openbox) leave the root's word on a window
      // that is gone when no other takes its place: nothing is in front
      // until they name another.
      if (reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == active_) {
        active_ = XCB_WINDOW_NONE;
        current_ = {};
      }
      return;
    }
    if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (notify.window == root_) {
      if (notify.atom == atoms_[kActiveWindow]) active_stale_ = true;
    } else if (notify.window == active_) {
      if (notify.atom == atoms_[kWmName] || notify.atom == XCB_ATOM_WM_NAME ||
          notify.atom == XCB_ATOM_WM_CLASS || notify.atom == atoms_[kWmPid]) {
        window_stale_ = true;
      }
    }
  }

  void Refresh() {
    if (active_stale_) {
      // Even the same number may be another window now (numbers are
      // reused): it is described again.
      const xcb_window_t active = ReadActive();
      if (active_ != XCB_WINDOW_NONE && active != active_) SelectProperties(active_, false);
      if (active != XCB_WINDOW_NONE) SelectProperties(active, true);
      active_ = active;
      window_stale_ = true;
    }
    active_stale_ = false;
    if (window_stale_) current_ = Describe(active_);
    window_stale_ = false;
  }

  xcb_window_t ReadActive() {
    auto cookie = xcb_get_property(connection_, 0, root_, atoms_[kActiveWindow], XCB_ATOM_WINDOW, 0, 1);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  }

  xcb_get_property_cookie_t Ask(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    return xcb_get_property(connection_, 0, window, property, type, 0, kMaxTextWords);
  }

  XcbReply<xcb_get_property_reply_t> Answer(xcb_get_property_cookie_t cookie) {
    return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(connection_, cookie, nullptr));
  }

  static std::string_view Bytes(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(reply))};
  }

  // WM_NAME is Latin-1 as STRING; other encodings pass when plain ASCII.
  std::string LegacyTitle(const xcb_get_property_reply_t* reply) const {
    const std::string_view bytes = Bytes(reply);
    if (reply && reply->type == XCB_ATOM_STRING) return Latin1ToUtf8(bytes);
    if (reply && reply->type == atoms_[kUtf8String]) return std::string(bytes);
    for (const char c : bytes) {
      if (static_cast<unsigned char>(c) >= 0x80) return {};
    }
    return std::string(bytes);
  }

  FocusedWindow Describe(xcb_window_t window) {
    if (window == XCB_WINDOW_NONE) return {};
    // One round trip for all of them.
    auto wm_class = Ask(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    auto net_name = Ask(window, atoms_[kWmName], atoms_[kUtf8String]);
    auto wm_name = Ask(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    auto pid = Ask(window, atoms_[kWmPid], XCB_ATOM_CARDINAL);
    auto machine = Ask(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);

    FocusedWindow described;
    // WM_CLASS holds the instance name, a NUL, the class name, a NUL.
    // Replies are kept while views into them are in use.
    const auto class_reply = Answer(wm_class);
    const std::string_view classes = Bytes(class_reply.get());
    const auto nul = classes.find('\0');
    if (nul != std::string_view::npos) {
      std::string_view klass = classes.substr(nul + 1);
      klass = klass.substr(0, klass.find('\0'));
      described.window_class = std::string(klass);
    }
    const auto net_title = Answer(net_name);
    const auto legacy_title = Answer(wm_name);
    described.title = net_title && net_title->value_len > 0 ? std::string(Bytes(net_title.get()))
                                                           : LegacyTitle(legacy_title.get());
    const auto pid_reply = Answer(pid);
    const auto machine_reply = Answer(machine);
    const std::string_view host = Bytes(machine_reply.get());
    // A process number means something only on the machine the client runs on.
    const bool here = host.empty() || host.substr(0, host.find('\0')) == ThisHost();
    if (here && pid_reply && pid_reply->format == 32 && xcb_get_property_value_length(pid_reply.get()) >= 4) {
      const auto number = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid_reply.get()));
      described.executable = ProcessExecutableName(static_cast<long>(number));
    }
    return described;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  std::array<xcb_atom_t, kAtomCount> atoms_{};
  xcb_window_t active_ = XCB_WINDOW_NONE;
  bool active_stale_ = true;
  bool window_stale_ = false;
  FocusedWindow current_;
};

}  // namespace

std::unique_ptr<FocusSubscription> X11FocusSource::Subscribe(
    std::function<void(const FocusedWindow&)> changed) {
  return StartFocusThread(X11FocusConnection::Open(display_), std::move(changed));
}

}  // namespace kb::os
