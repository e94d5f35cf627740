#include "app/ui/device_change_events.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <dbt.h>

#include <QCoreApplication>
#include <QWidget>

namespace kb::app {
namespace {

// The HID device interface class (what HidD_GetHidGuid answers).
constexpr GUID kHidInterfaceClass = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// The changes the keyboard check follows: an interface or device arrived or
// went, or the device tree changed (sent to every top-level window).
bool IsDeviceChange(const MSG& msg) {
  if (msg.message != WM_DEVICECHANGE) return false;
  return msg.wParam == DBT_DEVICEARRIVAL || msg.wParam == DBT_DEVICEREMOVECOMPLETE ||
         msg.wParam == DBT_DEVNODES_CHANGED;
}

}  // namespace

DeviceChangeEvents::DeviceChangeEvents(std::function<void()> heard) : heard_(std::move(heard)) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

DeviceChangeEvents::~DeviceChangeEvents() {
  if (registration_) ::UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(registration_));
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool DeviceChangeEvents::Listen(QWidget& window) {
  if (registration_) ::UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(registration_));
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kHidInterfaceClass;
  registration_ = ::RegisterDeviceNotificationW(reinterpret_cast<HWND>(window.winId()), &filter,
                                                DEVICE_NOTIFY_WINDOW_HANDLE);
  return registration_ != nullptr;
}

bool DeviceChangeEvents::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type == "windows_generic_MSG" && IsDeviceChange(*static_cast<const MSG*>(message)) && heard_) heard_();
  return false;
}

}  // namespace kb::app
