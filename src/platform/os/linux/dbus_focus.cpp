#include "platform/os/linux/dbus_focus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>

#include "platform/os/linux/focus_thread.h"
#include "platform/os/linux/process_name.h"

namespace kb::os {
namespace {

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

// The process number as a script sends it: a JavaScript number reaches the
// bus as whatever its engine makes of it (KWin: an int or a double).
int ReadProcessNumber(sd_bus_message* message, long* pid) {
  char type = 0;
  int r = sd_bus_message_peek_type(message, &type, nullptr);
  if (r <= 0) return r;  // none given: unknown
  switch (type) {
    case SD_BUS_TYPE_UINT32: {
      std::uint32_t v = 0;
      r = sd_bus_message_read_basic(message, type, &v);
      *pid = static_cast<long>(v);
      return r;
    }
    case SD_BUS_TYPE_INT32: {
      std::int32_t v = 0;
      r = sd_bus_message_read_basic(message, type, &v);
      *pid = v;
      return r;
    }
    case SD_BUS_TYPE_INT64: {
      std::int64_t v = 0;
      r = sd_bus_message_read_basic(message, type, &v);
      *pid = static_cast<long>(v);
      return r;
    }
    case SD_BUS_TYPE_DOUBLE: {
      double v = 0;
      r = sd_bus_message_read_basic(message, type, &v);
      // A process number is below 2^22 on Linux; anything else is unknown.
      *pid = v >= 1 && v < 4194304.0 ? static_cast<long>(v) : 0;
      return r;
    }
    default:
      return -EINVAL;
  }
}

class DbusFocusConnection final : public FocusConnection {
 public:
  // Connected, with the object served and the name owned; null otherwise.
  static std::unique_ptr<DbusFocusConnection> Open(const std::string& address) {
    auto connection = std::unique_ptr<DbusFocusConnection>(new DbusFocusConnection());
    return connection->Connect(address) ? std::move(connection) : nullptr;
  }

  [[nodiscard]] int Fd() const override { return sd_bus_get_fd(bus_.get()); }

  bool Pump() override {
    for (;;) {
      const int r = sd_bus_process(bus_.get(), nullptr);
      if (r < 0) return false;
      if (r == 0) break;
    }
    return sd_bus_flush(bus_.get()) >= 0;
  }

  [[nodiscard]] FocusedWindow Current() const override { return current_; }

 private:
  DbusFocusConnection() = default;

  bool Connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (address.empty()) {
      if (sd_bus_open_user(&bus) < 0) return false;
      bus_.reset(bus);
    } else {
      if (sd_bus_new(&bus) < 0) return false;
      bus_.reset(bus);
      if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
          sd_bus_start(bus) < 0)
        return false;
    }
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object(bus, &slot, kFocusObjectPath, &DbusFocusConnection::OnMessage, this) < 0) return false;
    slot_.reset(slot);
    // Taken only while nobody holds it: a second program would otherwise
    // steal the desktop's reports from the first.
    if (sd_bus_request_name(bus, kFocusBusName, 0) < 0) return false;
    // What came with the replies waits in sd-bus's buffer, where a wait on
    // the descriptor would not see it.
    return Pump();
  }

  static int OnMessage(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
    if (!sd_bus_message_is_method_call(message, kFocusInterface, "Activated")) return 0;
    const char* window_class = nullptr;
    const char* title = nullptr;
    int r = sd_bus_message_read(message, "ss", &window_class, &title);
    if (r < 0) return r;  // sd-bus answers the caller with the error
    long pid = 0;
    r = ReadProcessNumber(message, &pid);
    if (r < 0) return r;
    FocusedWindow window;
    window.window_class = window_class;
    window.title = title;
    if (pid > 0) window.executable = ProcessExecutableName(pid);
    static_cast<DbusFocusConnection*>(self)->current_ = std::move(window);
    return sd_bus_reply_method_return(message, "");
  }

  std::unique_ptr<sd_bus, BusUnref> bus_;
  std::unique_ptr<sd_bus_slot, SlotUnref> slot_;  // ends before the bus
  FocusedWindow current_;
};

}  // namespace

std::unique_ptr<FocusSubscription> DbusFocusSource::Subscribe(std::function<void(const FocusedWindow&)> changed) {
  return StartFocusThread(DbusFocusConnection::Open(address_), std::move(changed));
}

}  // namespace kb::os
