#pragma once
// Windows tells a program of plugged and unplugged devices by the
// WM_DEVICECHANGE message to its top-level windows; a device interface's
// arrival and removal reach only a window registered for its class. This
// filter registers the main window for the HID interface class and calls
// `heard` for each device change any window of the program receives
// (Windows only: device_change_events_windows.cpp).
#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace kb::app {

class DeviceChangeEvents final : public QObject, public QAbstractNativeEventFilter {
 public:
  // Installed in the application at once; `heard` runs on the window thread.
  explicit DeviceChangeEvents(std::function<void()> heard);
  ~DeviceChangeEvents() override;
  DeviceChangeEvents(const DeviceChangeEvents&) = delete;
  DeviceChangeEvents& operator=(const DeviceChangeEvents&) = delete;

  // Registers `window`'s native handle for HID interface arrivals and
  // removals; false when the system refused (the broadcast of changed
  // device nodes still arrives).
  bool Listen(QWidget& window);

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  std::function<void()> heard_;
  void* registration_ = nullptr;  // the system's notification handle
};

}  // namespace kb::app
