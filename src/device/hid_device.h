#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/diagnostics.h"
#include "device/hid_path.h"
#include "platform/os/clock.h"
#include "platform/os/hid.h"

namespace kb::device {

// The OS services the device link works over. The process-wide real set
// comes from PlatformDeviceServices() (device_platform.h); tests and the
// simulated mode pass their own.
struct DeviceServices {
  os::HidSystem& hid;
  os::NamedGate& gate;
  os::Clock& clock;
  DiagnosticSink log = StdoutDiagnostics();
};

// Name of the system-wide mutex that paces every keyboard access.
inline constexpr std::string_view kDeviceGateName = "HidDevice";

// Waits for the device gate and releases it at once; never holds it. Goes
// on without waiting when the gate cannot be created.
void WaitDeviceGate(os::NamedGate& gate);

// What the keyboard search found. The fields after product_id stay empty
// when the interface could not be opened for reading and writing.
struct HidInterfaceInfo {
  std::string path;
  os::Guid interface_class_guid;
  std::uint32_t dev_inst = 0;  // always 0
  std::uint32_t flags = 0;
  int vendor_id = 0;  // parsed from the path
  int product_id = 0;
  int version_number = 0;
  std::optional<std::u16string> serial_number;
  std::uint16_t version_number16 = 0;
  std::optional<std::u16string> manufacturer;
  std::optional<std::u16string> product;
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
};

// The keyboard search: the last present interface whose path matches the
// filter, in enumeration order.
std::optional<HidInterfaceInfo> FindHidInterface(const DeviceServices& services,
                                                 const HidInterfaceFilter& filter);

// GUIDs in diagnostic lines, in their standard form without the braces:
// 8-4-4-4-12 lowercase hexadecimal digits.
std::string FormatDiagnosticGuid(const os::Guid& guid);

// The opened keyboard interface. One per main window; the handle stays until
// the next successful Open or a Close.
class HidDevice {
 public:
  explicit HidDevice(DeviceServices services);
  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;

  // True when the keyboard was found and opened. Not found: the current
  // handle is kept. Found but not openable: the device ends up not open.
  bool Open(const HidInterfaceFilter& keyboard);
  void Close();
  // The open handle, or null.
  os::HidHandle* Handle() const { return handle_.get(); }
  bool IsOpen() const { return handle_ != nullptr; }

  const DeviceServices& Services() const { return services_; }

 private:
  DeviceServices services_;
  std::unique_ptr<os::HidHandle> handle_;
};

// The virtual HID keyboard's control collection.
inline constexpr std::uint16_t kVirtualVendorId = 0xDEED;
inline constexpr std::uint16_t kVirtualProductId = 0xFEED;
inline constexpr std::uint16_t kVirtualControlUsagePage = 0xFF00;
inline constexpr std::uint16_t kVirtualControlUsage = 0x01;

// True when the open interface is the virtual keyboard's control
// collection; logs what it sees.
bool IsVirtualHidControl(os::HidHandle& handle, const DiagnosticSink& log);

// Searches the present HID interface list for the virtual keyboard's control
// collection and returns it opened for synchronous writes (the last one when
// several match), or null. The caller keeps the handle; destroying it closes
// it.
std::unique_ptr<os::HidHandle> OpenVirtualHidDevice(os::HidSystem& hid,
                                                    const DiagnosticSink& log);

}  // namespace kb::device
