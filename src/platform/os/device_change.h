#pragma once
#include <functional>
#include <memory>

namespace kb::os {

// A subscription to device changes; dropping it ends the subscription. Its
// destructor returns only when no callback of it is running any more.
class DeviceChangeSubscription {
 public:
  virtual ~DeviceChangeSubscription() = default;
};

// Tells when any device of the machine was added or removed, whichever it
// was: the keyboard check reacts to every change, as the system's broadcast
// device-change message does.
class DeviceChangeNotifier {
 public:
  virtual ~DeviceChangeNotifier() = default;
  // `changed` runs once per change, on a thread chosen by the
  // implementation (front ends move it to their window thread). Null when
  // the machine offers no notification; the program then works without
  // reconnecting on plug.
  [[nodiscard]] virtual std::unique_ptr<DeviceChangeSubscription> Subscribe(
      std::function<void()> changed) = 0;
};

}  // namespace kb::os
