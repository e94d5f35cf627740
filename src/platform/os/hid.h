#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kb::os {

// A 16-byte interface class identifier in the usual four-field form.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
};

// The HID device interface class.
inline constexpr Guid kHidInterfaceClass{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// One present HID interface as the interface enumeration reports it.
//
// Paths are UTF-8 and always in the Windows interface form
// ("\\?\hid#vid_1a2b&pid_3c4d&mi_01&col02#...") so that one parser serves
// every platform. Windows shows one path per top-level collection; the Linux
// implementation, where one hidraw node holds every collection of an
// interface, lists one synthetic path per collection of the node and maps
// it back to the node (and that collection's caps) on Open.
struct HidInterfaceEntry {
  std::string path;           // empty when detail_ok is false
  Guid interface_class;
  std::uint32_t flags = 0;
  bool detail_ok = true;      // false: the system could not give this entry's path
};

struct HidAttributes {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t version = 0;
};

inline constexpr std::uint32_t kHidCapsSuccess = 0x00110000;

// Top-level collection capabilities; usage fields count only when status is
// kHidCapsSuccess.
struct HidCaps {
  std::uint32_t status = 0;
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
};

enum class HidOpenMode {
  kOverlapped,   // the keyboard: read+write, shared, overlapped
  kSynchronous,  // the virtual device's control collection
};

// An open HID interface. Destroying it closes it.
class HidHandle {
 public:
  virtual ~HidHandle() = default;

  // A number identifying the handle, for diagnostic lines only.
  virtual std::uintptr_t NativeValue() const = 0;

  virtual std::optional<HidAttributes> Attributes() = 0;
  // nullopt when the preparsed data could not be had.
  virtual std::optional<HidCaps> Caps() = 0;
  // nullopt when the device does not give the string.
  virtual std::optional<std::u16string> SerialNumber() = 0;
  virtual std::optional<std::u16string> Manufacturer() = 0;
  virtual std::optional<std::u16string> Product() = 0;

  // Feature reports: the buffer's first byte is the report id.
  virtual bool SetFeature(std::span<const std::uint8_t> report) = 0;
  virtual bool GetFeature(std::span<std::uint8_t> report) = 0;
  // A whole output report written synchronously (first byte is the id).
  virtual bool WriteOutput(std::span<const std::uint8_t> report) = 0;
};

// Result of listing interface paths through the device-interface list.
struct HidPathList {
  std::uint32_t error = 0;  // nonzero: the list could not be had (system error code)
  std::vector<std::string> paths;
};

struct HidOpenResult {
  std::unique_ptr<HidHandle> handle;  // null on failure
  std::uint32_t error = 0;            // system error code when handle is null
};

// The machine's HID interfaces.
class HidSystem {
 public:
  virtual ~HidSystem() = default;

  // The present interfaces of the HID class in enumeration order
  // (the keyboard search); nullopt when the set cannot be had.
  virtual std::optional<std::vector<HidInterfaceEntry>> EnumerateInterfaces() = 0;
  // The present interface paths (the virtual-device search).
  virtual HidPathList ListInterfacePaths() = 0;
  virtual HidOpenResult Open(std::string_view path, HidOpenMode mode) = 0;
};

// A system-wide named mutex used as a gate: wait for it, release at once.
class NamedGate {
 public:
  virtual ~NamedGate() = default;
  // Blocks while another holder keeps the mutex. False when the mutex could
  // not be created (the caller goes on without waiting).
  virtual bool WaitAndRelease(std::string_view name) = 0;
};

}  // namespace kb::os
