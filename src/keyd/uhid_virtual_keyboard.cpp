/*
 * Drives a uhid device through /dev/uhid: Create writes a CREATE2 event carrying the name, phys
 * tag, report descriptor and ids, and the destructor writes DESTROY. Play turns an output report
 * into the input report it carries, and Emit writes that as an INPUT2 event, recording it in
 * emitted_ only once the kernel has taken it. ReleaseAll replays the releases that emitted_ hands
 * back, so anything still down goes up. OnReadable drains the events the kernel queues and answers
 * report requests with an error.
 */
#include "keyd/uhid_virtual_keyboard.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kb::keyd {

namespace {

// Writes one whole event. It retries after a signal; a short write or any other error, including
// EAGAIN on the non-blocking node, gives false.
bool Write(int fd, const uhid_event& event) {
  for (;;) {
    const ssize_t written = ::write(fd, &event, sizeof event);
    if (written == static_cast<ssize_t>(sizeof event)) return true;
    if (written < 0 && errno == EINTR) continue;
    return false;
  }
}

void CopyText(std::uint8_t* to, std::size_t size, const char* text) {
  // Copies at most size - 1 bytes and never touches the last one. In Create the event was zeroed
  // first, so the text always ends in a NUL.
  std::strncpy(reinterpret_cast<char*>(to), text, size - 1);
}

// The device has no feature reports: a get or set is refused at once
// rather than left waiting for the kernel's time limit.
void RefuseReport(int fd, std::uint32_t reply_type, std::uint32_t id) {
  // make_unique value-initializes the event, so every field not set below is zero.
  auto reply = std::make_unique<uhid_event>();
  reply->type = reply_type;
  if (reply_type == UHID_GET_REPORT_REPLY) {
    reply->u.get_report_reply.id = id;
    reply->u.get_report_reply.err = EIO;
  } else {
    reply->u.set_report_reply.id = id;
    reply->u.set_report_reply.err = EIO;
  }
  Write(fd, *reply);
}

}  // namespace

std::unique_ptr<UhidVirtualKeyboard> UhidVirtualKeyboard::Create(std::string* error) {
  // Non-blocking, so the read loop in OnReadable ends with EAGAIN once the queue is empty.
  const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = std::string("cannot open /dev/uhid: ") + std::strerror(errno);
    return nullptr;
  }
  // Made before CREATE2 is written, so that on failure the returned null still leaves the
  // descriptor to the destructor.
  std::unique_ptr<UhidVirtualKeyboard> device(new UhidVirtualKeyboard(fd));
  auto event = std::make_unique<uhid_event>();
  std::memset(event.get(), 0, sizeof *event);
  event->type = UHID_CREATE2;
  CopyText(event->u.create2.name, sizeof event->u.create2.name, "kbconfig virtual keyboard");
  CopyText(event->u.create2.phys, sizeof event->u.create2.phys, kPhys);
  const std::vector<std::uint8_t> descriptor = VirtualKeyboardDescriptor();
  std::copy(descriptor.begin(), descriptor.end(), event->u.create2.rd_data);
  event->u.create2.rd_size = static_cast<__u16>(descriptor.size());
  // hidapi lists only USB and Bluetooth devices: on another bus the program
  // would never find the device.
  event->u.create2.bus = BUS_USB;
  event->u.create2.vendor = kVirtualVendor;
  event->u.create2.product = kVirtualProduct;
  event->u.create2.version = 1;
  if (!Write(fd, *event)) {
    if (error) *error = std::string("the kernel refused the virtual keyboard: ") + std::strerror(errno);
    return nullptr;  // the destructor closes the descriptor
  }
  return device;
}

UhidVirtualKeyboard::~UhidVirtualKeyboard() {
  // Releases come before DESTROY: after it, the device can no longer type them.
  ReleaseAll();
  uhid_event event{};
  event.type = UHID_DESTROY;
  Write(fd_, event);
  ::close(fd_);
}

// Records only after a full write, so emitted_ holds just what the desktop actually saw.
bool UhidVirtualKeyboard::Emit(const std::vector<std::uint8_t>& input_report) {
  auto event = std::make_unique<uhid_event>();
  std::memset(event.get(), 0, sizeof *event);
  event->type = UHID_INPUT2;
  event->u.input2.size = static_cast<__u16>(input_report.size());
  std::copy(input_report.begin(), input_report.end(), event->u.input2.data);
  if (!Write(fd_, *event)) return false;
  emitted_.Record(input_report);
  return true;
}

bool UhidVirtualKeyboard::Play(std::span<const std::uint8_t> output_report) {
  // A report that InputReportFor maps to nothing gives false without writing anything.
  const auto input = InputReportFor(output_report);
  return input && Emit(*input);
}

void UhidVirtualKeyboard::ReleaseAll() {
  for (const auto& release : emitted_.TakeReleases()) Emit(release);
}

// Each read takes one event. The loop ends on end of file or any error other than EINTR.
void UhidVirtualKeyboard::OnReadable() {
  auto event = std::make_unique<uhid_event>();
  for (;;) {
    const ssize_t got = ::read(fd_, event.get(), sizeof *event);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    switch (event->type) {
      case UHID_GET_REPORT:
        RefuseReport(fd_, UHID_GET_REPORT_REPLY, event->u.get_report.id);
        break;
      case UHID_SET_REPORT:
        RefuseReport(fd_, UHID_SET_REPORT_REPLY, event->u.set_report.id);
        break;
      default:
        break;  // output reports, start, stop, open, close: nothing to do
    }
  }
}

}  // namespace kb::keyd
