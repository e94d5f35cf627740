#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kb::os {

// Access asked for when a control device is opened.
enum class DeviceAccess : std::uint32_t {
  kRead = 1,
  kWrite = 2,
  kReadWrite = 3,
};

enum class ControlStatus {
  kCompleted,  // the driver completed the request
  kAborted,    // the handle's abort was raised; the request was cancelled
  kFailed,     // the request was refused or failed
};

struct ControlResult {
  ControlStatus status = ControlStatus::kFailed;
  std::size_t bytes_returned = 0;
};

// Marks the moment a caller armed a handle's abort. A request carrying the
// ticket returns at once when the abort was raised after that moment, even
// if the raise came before the request was issued.
struct AbortTicket {
  std::uint64_t generation = 0;
};

// An open control device (a driver's named device). Destroying it cancels
// anything still pending on it and closes it. Thread-safe: requests from
// several threads may be pending at once, each waiting for its own
// completion.
class ControlHandle {
 public:
  virtual ~ControlHandle() = default;

  // Arms the abort: raises from now on end the next request issued with the
  // returned ticket. Earlier raises are forgotten.
  virtual AbortTicket ArmAbort() = 0;
  // Issues one control request and waits without time limit until the
  // driver completes it or the abort is raised after `ticket` was armed;
  // then the request is cancelled and kAborted returned.
  virtual ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                std::span<std::uint8_t> output, AbortTicket ticket) = 0;
  // Raises the abort: every request waiting on this handle ends.
  virtual void Abort() = 0;
};

struct ControlOpenResult {
  std::unique_ptr<ControlHandle> handle;  // null on failure
  std::uint32_t error = 0;                // system error code when handle is null
};

// Opens drivers' control devices by name ("\\.\vhidflt").
class ControlDeviceSystem {
 public:
  virtual ~ControlDeviceSystem() = default;
  virtual ControlOpenResult Open(std::string_view name, DeviceAccess access) = 0;
};

}  // namespace kb::os
