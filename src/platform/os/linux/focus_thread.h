#pragma once
#include <functional>
#include <memory>

#include "platform/os/focus.h"

namespace kb::os {

// A connection to the desktop that knows which window is in front. It is
// made on one thread and then used by the subscription's thread alone.
class FocusConnection {
 public:
  virtual ~FocusConnection() = default;
  // Readable when the desktop has sent something.
  [[nodiscard]] virtual int Fd() const = 0;
  // Handles whatever has arrived, without blocking, and sends what is
  // queued; afterwards nothing waits in a buffer of the connection, so the
  // next wait is on Fd() alone. False once the connection is lost.
  virtual bool Pump() = 0;
  // The window in front as of the events handled so far.
  [[nodiscard]] virtual FocusedWindow Current() const = 0;
};

// Runs `connection` on a thread of its own that waits on it and on a stop
// signal (no polling): `changed` gets Current() first, then every change of
// it; when the desktop goes away it gets an empty window once. Dropping the
// subscription stops and joins that thread; dropped from inside its own
// callback it lets the thread end by itself and `changed` is not called
// again. Null when no thread can be made.
std::unique_ptr<FocusSubscription> StartFocusThread(
    std::unique_ptr<FocusConnection> connection, std::function<void(const FocusedWindow&)> changed);

}  // namespace kb::os
