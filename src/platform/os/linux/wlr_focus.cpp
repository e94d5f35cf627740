/*
 * Reports the window in front on a wlroots compositor by keeping one entry per toplevel that the
 * foreign-toplevel manager announces. Each handle's events fill its pending fields, and its "done"
 * event copies them into the shown fields. A toplevel that turns activated then takes the next
 * number of a rising count, so Current picks the most recently activated one. Open connects and
 * binds with two round trips, Pump reads and dispatches whatever the socket holds without
 * blocking, and StartFocusThread drives the connection from there.
 */
#include "platform/os/linux/wlr_focus.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>

#include "platform/os/linux/focus_thread.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace kb::os {
namespace {

// The newest version whose events this code knows.
constexpr std::uint32_t kManagerVersion = 3;

struct Toplevel {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  // What the compositor has said since its last "done", then what holds.
  FocusedWindow pending;
  // Rewritten whole by each "state" event, so a state list without "activated" clears it.
  bool pending_activated = false;
  FocusedWindow shown;
  // 0 while not activated; else when it was (a rising count).
  std::uint64_t activated_at = 0;
};

class WlrFocusConnection final : public FocusConnection {
 public:
  // Connected and the protocol bound, the toplevels of now known; null
  // when any of it fails.
  static std::unique_ptr<WlrFocusConnection> Open(const std::string& name, bool listen) {
    // An empty name passes null, which makes libwayland use WAYLAND_DISPLAY.
    wl_display* display = wl_display_connect(name.empty() ? nullptr : name.c_str());
    if (!display) return nullptr;
    // From here the object owns the display, so a failed Bind disconnects it through the
    // destructor.
    auto made = std::unique_ptr<WlrFocusConnection>(new WlrFocusConnection(display));
    if (!made->Bind(listen)) return nullptr;
    return made;
  }
  ~WlrFocusConnection() override {
    // The proxies are destroyed before the disconnect, since they belong to the display.
    for (Toplevel& toplevel : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }
  WlrFocusConnection(const WlrFocusConnection&) = delete;
  WlrFocusConnection& operator=(const WlrFocusConnection&) = delete;

  int Fd() const override { return wl_display_get_fd(display_); }

  bool Pump() override {
    // prepare_read fails while events are already queued, and those must be dispatched before a
    // read may be prepared.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return false;
    }
    pollfd ready{Fd(), POLLIN, 0};
    // A zero timeout keeps Pump from blocking; a prepared read that is not taken must be
    // cancelled.
    if (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
      if (wl_display_read_events(display_) < 0) return false;
    } else {
      wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) return false;
    // EAGAIN means the socket buffer is full, and the rest is flushed on a later pump.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) return false;
    return !finished_;
  }

  FocusedWindow Current() const override {
    const Toplevel* front = nullptr;
    for (const Toplevel& toplevel : toplevels_) {
      // Counts are unique and 0 is never chosen. For example, if A was activated at 1 and B at 2
      // on another seat, B wins; once B's state drops "activated", A is in front again.
      if (toplevel.activated_at != 0 && (!front || toplevel.activated_at > front->activated_at)) {
        front = &toplevel;
      }
    }
    return front ? front->shown : FocusedWindow{};
  }

 private:
  explicit WlrFocusConnection(wl_display* display) : display_(display) {}

  bool Bind(bool listen) {
    registry_ = wl_display_get_registry(display_);
    if (!registry_) return false;
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    listen_ = listen;
    // The first round trip lists the globals; the second brings the
    // toplevels the manager announces on binding, and their states.
    if (wl_display_roundtrip(display_) < 0 || !offered_) return false;
    // Only the check needs no manager; a listener also needs the bind to have succeeded, plus the
    // second round trip.
    return !listen || (manager_ && wl_display_roundtrip(display_) >= 0);
  }

  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* self = static_cast<WlrFocusConnection*>(data);
    // Only the first manager global is taken, and later ones are ignored.
    if (self->offered_ || std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) return;
    self->offered_ = true;
    if (!self->listen_) return;
    self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kManagerVersion)));
    if (self->manager_) zwlr_foreign_toplevel_manager_v1_add_listener(self->manager_, &kManagerListener, self);
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

  static void NewToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WlrFocusConnection*>(data);
    // A std::list keeps the pointers from Find valid while other entries are added or removed.
    Toplevel& added = self->toplevels_.emplace_back();
    added.handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, self);
  }
  static void Finished(void* data, zwlr_foreign_toplevel_manager_v1*) {
    static_cast<WlrFocusConnection*>(data)->finished_ = true;
  }

  Toplevel* Find(zwlr_foreign_toplevel_handle_v1* handle) {
    for (Toplevel& toplevel : toplevels_) {
      if (toplevel.handle == handle) return &toplevel;
    }
    return nullptr;
  }

  static void Title(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
    // Events for a handle not in the list are dropped.
    if (Toplevel* t = static_cast<WlrFocusConnection*>(data)->Find(handle)) t->pending.title = title;
  }
  static void AppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id) {
    if (Toplevel* t = static_cast<WlrFocusConnection*>(data)->Find(handle)) t->pending.window_class = app_id;
  }
  static void OutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void OutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void State(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
    Toplevel* t = static_cast<WlrFocusConnection*>(data)->Find(handle);
    if (!t) return;
    t->pending_activated = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    // The array's size is in bytes, so it is divided into 32-bit state values.
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
      if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->pending_activated = true;
    }
  }
  static void Done(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WlrFocusConnection*>(data);
    Toplevel* t = self->Find(handle);
    if (!t) return;
    t->shown = t->pending;
    if (!t->pending_activated) {
      t->activated_at = 0;
    } else if (t->activated_at == 0) {
      t->activated_at = ++self->activations_;
    }
  }
  static void Closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WlrFocusConnection*>(data);
    // The entry goes before the handle is destroyed, so the destructor never destroys it a second
    // time.
    self->toplevels_.remove_if([handle](const Toplevel& t) { return t.handle == handle; });
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
  }
  static void Parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

  // The order of the entries must follow the protocol's event order, since libwayland calls them
  // by position.
  static constexpr wl_registry_listener kRegistryListener = {&Global, &GlobalRemove};
  static constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {&NewToplevel, &Finished};
  static constexpr zwlr_foreign_toplevel_handle_v1_listener kToplevelListener = {
      &Title, &AppId, &OutputEnter, &OutputLeave, &State, &Done, &Closed, &Parent};

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  bool listen_ = false;
  bool offered_ = false;
  bool finished_ = false;
  std::list<Toplevel> toplevels_;
  std::uint64_t activations_ = 0;
};

}  // namespace

std::unique_ptr<FocusSubscription> WlrFocusSource::Subscribe(std::function<void(const FocusedWindow&)> changed) {
  return StartFocusThread(WlrFocusConnection::Open(display_, true), std::move(changed));
}

// Opens without binding the manager, only to learn whether the global is listed, and the
// connection closes right away.
bool WlrFocusSource::Offered() const { return WlrFocusConnection::Open(display_, false) != nullptr; }

}  // namespace kb::os
