// A request waits for three things at once: its own completion event (so
// that another thread's request on the same handle never wakes it), the
// handle's close event and, when the caller gave one, an event that its
// abort source sets. Whatever ends the wait, the request is over before
// Control returns: a cancelled one is cancelled with CancelIoEx (which,
// unlike CancelIo, reaches I/O issued by this thread only when asked for
// by its OVERLAPPED) and then waited for, because the driver writes into
// the caller's buffer until it completes.
#include "platform/os/windows/win_device_control.h"

#include <atomic>
#include <optional>

namespace kb::os::win {
namespace {

DWORD AccessRights(DeviceAccess access) {
  switch (access) {
    case DeviceAccess::kRead:
      return GENERIC_READ;
    case DeviceAccess::kWrite:
      return GENERIC_WRITE;
    case DeviceAccess::kReadWrite:
      break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

// A driver that was unloaded, or a device removed under its open handle,
// ends every request with one of these: the handle is dead for good.
ControlStatus FailureStatus(DWORD error) {
  switch (error) {
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return ControlStatus::kGone;
    default:
      return ControlStatus::kFailed;
  }
}

class WinControlHandle final : public ControlHandle {
 public:
  WinControlHandle(UniqueHandle handle, UniqueHandle closed)
      : handle_(std::move(handle)), closed_(std::move(closed)) {}

  ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                        AbortSource* abort) override {
    if (closing_.load()) return {ControlStatus::kFailed, 0};
    UniqueHandle done = MakeManualResetEvent();
    if (!done) return {ControlStatus::kFailed, 0};
    HANDLE waits[3] = {done.get(), closed_.get(), nullptr};
    DWORD wait_count = 2;
    UniqueHandle aborted;
    std::optional<AbortSource::Watch> watch;
    if (abort != nullptr) {
      aborted = MakeManualResetEvent();
      if (!aborted) return {ControlStatus::kFailed, 0};
      // Watched before the test: a raise from now on sets the event.
      watch.emplace(abort, [event = aborted.get()] { ::SetEvent(event); });
      if (abort->Raised()) return {ControlStatus::kAborted, 0};
      waits[wait_count++] = aborted.get();
    }

    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    // The system only reads the input buffer; its declaration lacks const.
    const BOOL issued = ::DeviceIoControl(handle_.get(), code, const_cast<std::uint8_t*>(input.data()),
                                          static_cast<DWORD>(input.size()), output.data(),
                                          static_cast<DWORD>(output.size()), nullptr, &overlapped);
    if (!issued && ::GetLastError() != ERROR_IO_PENDING) return {FailureStatus(::GetLastError()), 0};

    bool cancelled = false;
    if (!issued) {
      const DWORD woke = ::WaitForMultipleObjects(wait_count, waits, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0) {
        ::CancelIoEx(handle_.get(), &overlapped);
        cancelled = true;
      }
    }
    DWORD bytes = 0;
    if (::GetOverlappedResult(handle_.get(), &overlapped, &bytes, TRUE)) {
      // Completed before the cancel could take it.
      return {ControlStatus::kCompleted, bytes};
    }
    const DWORD error = ::GetLastError();
    if (cancelled || error == ERROR_OPERATION_ABORTED) return {ControlStatus::kAborted, 0};
    return {FailureStatus(error), 0};
  }

  void Close() override {
    // The handle itself stays open until the last holder lets the object
    // go: a request still ending may not see it closed under it.
    closing_.store(true);
    ::SetEvent(closed_.get());
    ::CancelIoEx(handle_.get(), nullptr);
  }

 private:
  UniqueHandle handle_;
  UniqueHandle closed_;  // manual reset: stays set once closed
  std::atomic<bool> closing_{false};
};

}  // namespace

std::unique_ptr<ControlHandle> AdoptControlHandle(UniqueHandle handle) {
  if (!handle) return nullptr;
  UniqueHandle closed = MakeManualResetEvent();
  if (!closed) return nullptr;
  return std::make_unique<WinControlHandle>(std::move(handle), std::move(closed));
}

ControlOpenResult WinControlDevices::Open(std::string_view name, DeviceAccess access) {
  if (name.empty() || HasNul(name)) return {nullptr, ERROR_INVALID_NAME};
  UniqueHandle handle(::CreateFileW(Widen(name).c_str(), AccessRights(access), FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
  if (!handle) return {nullptr, static_cast<std::uint32_t>(::GetLastError())};
  auto adopted = AdoptControlHandle(std::move(handle));
  if (!adopted) return {nullptr, static_cast<std::uint32_t>(::GetLastError())};
  return {std::move(adopted), 0};
}

}  // namespace kb::os::win
