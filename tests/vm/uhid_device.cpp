/*
 * Creates a virtual HID device through /dev/uhid and keeps it alive until destruction. Create
 * sends the device description, starts a background thread running Run, then waits for the
 * matching hidraw node to appear under /sys and /dev. Run answers the kernel's get- and set-report
 * requests through the caller's handlers and stores every output report. Outputs and
 * WaitForOutputs read that list from other threads under mutex_ and outputs_changed_. The
 * destructor destroys the device, wakes the thread through the eventfd, then joins it.
 */
#include "uhid_device.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kbvm {
namespace {

// A uhid message counts as sent only when the whole struct is written in one call.
bool WriteEvent(int fd, const uhid_event& event) {
  return ::write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

// Copies at most size-1 bytes; the event was zeroed beforehand, so the last byte stays a
// terminator and longer text is cut.
void CopyText(char* to, std::size_t size, const std::string& text) {
  std::strncpy(to, text.c_str(), size - 1);
}

}  // namespace

// Matches the exact HID_PHYS line in each hidraw device's uevent and returns the node name, such
// as "hidraw3", or an empty string when none matches.
std::string HidrawNodeWithPhys(const std::string& phys) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", error)) {
    std::ifstream uevent(entry.path() / "device" / "uevent");
    for (std::string line; std::getline(uevent, line);) {
      if (line == "HID_PHYS=" + phys) return entry.path().filename().string();
    }
  }
  return {};
}

std::unique_ptr<UhidDevice> UhidDevice::Create(const UhidSpec& spec, UhidHandlers handlers,
                                               std::string* error,
                                               std::chrono::milliseconds node_wait) {
  // Sets the error text from the current errno. Returning nullptr destroys the partly built
  // device, which closes its fds and stops the thread if it was started.
  auto fail = [&](const std::string& what) -> std::unique_ptr<UhidDevice> {
    if (error) *error = what + ": " + std::strerror(errno);
    return nullptr;
  };
  const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail("cannot open /dev/uhid");
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd < 0) {
    ::close(fd);
    return fail("eventfd");
  }
  std::unique_ptr<UhidDevice> device(new UhidDevice(fd, stop_fd, std::move(handlers)));

  // The event is allocated on the heap because uhid_event carries large payload buffers.
  auto event = std::make_unique<uhid_event>();
  std::memset(event.get(), 0, sizeof *event);
  event->type = UHID_CREATE2;
  CopyText(reinterpret_cast<char*>(event->u.create2.name), sizeof event->u.create2.name, spec.name);
  CopyText(reinterpret_cast<char*>(event->u.create2.phys), sizeof event->u.create2.phys, spec.phys);
  CopyText(reinterpret_cast<char*>(event->u.create2.uniq), sizeof event->u.create2.uniq, spec.uniq);
  // A descriptor longer than rd_data is refused up front, because rd_size and the copy must not
  // exceed the buffer.
  if (spec.descriptor.size() > sizeof event->u.create2.rd_data) {
    errno = EINVAL;
    return fail("descriptor too long for uhid");
  }
  event->u.create2.rd_size = static_cast<__u16>(spec.descriptor.size());
  event->u.create2.bus = BUS_USB;
  event->u.create2.vendor = spec.vendor_id;
  event->u.create2.product = spec.product_id;
  event->u.create2.version = spec.version;
  std::copy(spec.descriptor.begin(), spec.descriptor.end(), event->u.create2.rd_data);
  if (!WriteEvent(fd, *event)) return fail("UHID_CREATE2 refused");
  // The thread starts before the node wait, so requests the kernel sends in the meantime are
  // answered and recorded.
  device->thread_ = std::thread([raw = device.get()] { raw->Run(); });

  // The node appears shortly after the device is created (or never, when
  // no driver takes it).
  const auto deadline = std::chrono::steady_clock::now() + node_wait;
  // Both waits share the single node_wait deadline and check every 5 ms.
  while ((device->node_ = HidrawNodeWithPhys(spec.phys)).empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      errno = ETIMEDOUT;
      return fail("no hidraw node for " + spec.phys);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The node's device file follows its sysfs entry.
  while (::access(("/dev/" + device->node_).c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      errno = ETIMEDOUT;
      return fail("no /dev/" + device->node_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return device;
}

UhidDevice::UhidDevice(int fd, int stop_fd, UhidHandlers handlers)
    : fd_(fd), stop_fd_(stop_fd), handlers_(std::move(handlers)) {}

// UHID_DESTROY goes out first, then the eventfd write wakes Run's poll, and the join completes
// before either fd is closed.
UhidDevice::~UhidDevice() {
  uhid_event event{};
  event.type = UHID_DESTROY;
  WriteEvent(fd_, event);
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  ::close(stop_fd_);
  ::close(fd_);
}

// Reports larger than input2.data are refused without any write.
bool UhidDevice::Input(std::span<const std::uint8_t> report) {
  auto event = std::make_unique<uhid_event>();
  std::memset(event.get(), 0, sizeof *event);
  event->type = UHID_INPUT2;
  if (report.size() > sizeof event->u.input2.data) return false;
  event->u.input2.size = static_cast<__u16>(report.size());
  std::copy(report.begin(), report.end(), event->u.input2.data);
  return WriteEvent(fd_, *event);
}

std::vector<std::vector<std::uint8_t>> UhidDevice::Outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

// When patience runs out, this returns whatever has arrived, possibly fewer than `count` reports,
// so callers must check the size.
std::vector<std::vector<std::uint8_t>> UhidDevice::WaitForOutputs(std::size_t count,
                                                                  std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  outputs_changed_.wait_for(lock, patience, [&] { return outputs_.size() >= count; });
  return outputs_;
}

// One reused event buffer serves every read. A request's fields are copied out before the buffer
// is cleared to build the reply. Other event types are read and ignored.
void UhidDevice::Run() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  auto event = std::make_unique<uhid_event>();
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop fd is checked first, so a stop wins even when uhid events are also pending.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    if (::read(fd_, event.get(), sizeof *event) <= 0) continue;
    if (event->type == UHID_GET_REPORT) {
      const auto request = event->u.get_report;
      UhidReply reply = handlers_.get ? handlers_.get(request.rnum, request.rtype) : UhidReply{};
      // kIgnore sends no reply at all; otherwise kAnswer replies with err 0 and any other kind
      // replies with EIO.
      if (reply.kind == UhidReply::Kind::kIgnore) continue;
      std::memset(event.get(), 0, sizeof *event);
      event->type = UHID_GET_REPORT_REPLY;
      event->u.get_report_reply.id = request.id;
      event->u.get_report_reply.err = reply.kind == UhidReply::Kind::kAnswer ? 0 : EIO;
      // Reply data is cut to the size of the kernel's reply buffer.
      const std::size_t size = std::min(reply.data.size(), sizeof event->u.get_report_reply.data);
      event->u.get_report_reply.size = static_cast<__u16>(size);
      std::copy_n(reply.data.begin(), size, event->u.get_report_reply.data);
      WriteEvent(fd_, *event);
    } else if (event->type == UHID_SET_REPORT) {
      const auto& request = event->u.set_report;
      // The handler's span points into the shared event buffer, so it is valid only during the
      // call; the id is saved because the memset below clears that buffer.
      const std::size_t size = std::min<std::size_t>(request.size, sizeof request.data);
      UhidReply reply = handlers_.set
                            ? handlers_.set(request.rtype, std::span(request.data, size))
                            : UhidReply{};
      if (reply.kind == UhidReply::Kind::kIgnore) continue;
      const auto id = request.id;
      std::memset(event.get(), 0, sizeof *event);
      event->type = UHID_SET_REPORT_REPLY;
      event->u.set_report_reply.id = id;
      event->u.set_report_reply.err = reply.kind == UhidReply::Kind::kAnswer ? 0 : EIO;
      WriteEvent(fd_, *event);
    } else if (event->type == UHID_OUTPUT) {
      const auto& output = event->u.output;
      const std::size_t size = std::min<std::size_t>(output.size, sizeof output.data);
      // The report is appended and waiters are notified under the lock, so WaitForOutputs cannot
      // miss the change.
      std::lock_guard lock(mutex_);
      outputs_.emplace_back(output.data, output.data + size);
      outputs_changed_.notify_all();
    }
  }
}

}  // namespace kbvm
