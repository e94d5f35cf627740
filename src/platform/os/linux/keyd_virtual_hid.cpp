#include "platform/os/linux/keyd_virtual_hid.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/os/linux/hidraw_path.h"
#include "contracts/keyd_protocol.h"
#include "contracts/virtual_keyboard_reports.h"
#include "platform/os/linux/keyd_control.h"

namespace kb::os {

namespace {

namespace proto = kb::keyd;

// The virtual keyboard's control collection as the engine looks for it.
constexpr std::uint16_t kControlUsagePage = 0xFF00;
constexpr std::uint16_t kControlUsage = 0x01;

// One connection to the service that carries output reports. Each write
// waits for the service's word that it typed, so a write that returns true
// did type, and one on a connection the service closed (its user left the
// seat, the service stopped) fails: the engine then looks for the device
// anew, and is refused where it may no longer type.
class KeydVirtualKeyboard final : public HidHandle {
 public:
  KeydVirtualKeyboard(int fd, std::chrono::milliseconds wait) : fd_(fd), wait_(wait) {}
  ~KeydVirtualKeyboard() override { ::close(fd_); }
  KeydVirtualKeyboard(const KeydVirtualKeyboard&) = delete;
  KeydVirtualKeyboard& operator=(const KeydVirtualKeyboard&) = delete;

  std::uintptr_t NativeValue() const override { return static_cast<std::uintptr_t>(fd_); }
  std::optional<HidAttributes> Attributes() override {
    return HidAttributes{proto::kVirtualVendor, proto::kVirtualProduct, 1};
  }
  std::optional<HidCaps> Caps() override { return HidCaps{kHidCapsSuccess, kControlUsagePage, kControlUsage}; }
  std::optional<std::u16string> SerialNumber() override { return std::nullopt; }
  std::optional<std::u16string> Manufacturer() override { return std::nullopt; }
  std::optional<std::u16string> Product() override { return u"kbconfig virtual keyboard"; }
  bool SetFeature(std::span<const std::uint8_t>) override { return false; }
  bool GetFeature(std::span<std::uint8_t>) override { return false; }

  bool WriteOutput(std::span<const std::uint8_t> report) override {
    if (lost_) return false;
    const std::uint32_t id = ++next_id_;
    const std::vector<std::uint8_t> bytes = proto::Encode(proto::OutputReport(id, report));
    if (bytes.empty()) return false;
    ssize_t sent = 0;
    do {
      sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(bytes.size())) return Lose();
    const auto reply = NextReply();
    if (!reply || reply->id != id) return Lose();
    return reply->status == proto::ReplyStatus::kCompleted;
  }

 private:
  bool Lose() {
    lost_ = true;
    return false;
  }

  std::optional<proto::Message> NextReply() {
    pollfd ready{fd_, POLLIN, 0};
    int polled = 0;
    do {
      polled = ::poll(&ready, 1, static_cast<int>(wait_.count()));
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) return std::nullopt;
    std::array<std::uint8_t, proto::kMaxMessageSize> buffer{};
    ssize_t got = 0;
    do {
      got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    auto message = proto::Parse(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    if (!message || message->kind != proto::MessageKind::kReply) return std::nullopt;
    return message;
  }

  const int fd_;
  const std::chrono::milliseconds wait_;
  std::uint32_t next_id_ = 0;
  bool lost_ = false;
};

bool IsVirtualKeyboardNode(std::string_view path) {
  const auto parts = linux_hid::ParseHidrawPath(path);
  return parts && parts->vendor_id == proto::kVirtualVendor && parts->product_id == proto::kVirtualProduct;
}

}  // namespace

KeydHidSystem::KeydHidSystem(HidSystem& devices, std::function<std::string()> socket_path,
                             std::chrono::milliseconds wait)
    : devices_(devices), socket_path_(std::move(socket_path)), wait_(wait) {}

std::optional<std::vector<HidInterfaceEntry>> KeydHidSystem::EnumerateInterfaces() {
  return devices_.EnumerateInterfaces();
}

HidPathList KeydHidSystem::ListInterfacePaths() {
  HidPathList list = devices_.ListInterfacePaths();
  // The device's own nodes are root's: listed, they would only add a
  // refused open to each search (or, for root, a second way to type).
  std::erase_if(list.paths, [](const std::string& path) { return IsVirtualKeyboardNode(path); });
  if (list.error == 0) list.paths.push_back(kKeydVirtualKeyboardPath);
  return list;
}

HidOpenResult KeydHidSystem::Open(std::string_view path, HidOpenMode mode) {
  if (path != kKeydVirtualKeyboardPath) return devices_.Open(path, mode);
  const KeydConnection connection = ConnectToKeyd(socket_path_(), wait_);
  if (connection.fd < 0) return {nullptr, connection.error};
  return {std::make_unique<KeydVirtualKeyboard>(connection.fd, wait_), 0};
}

}  // namespace kb::os
