/*
 * Finds and opens HID interfaces over the injected DeviceServices. FindHidInterface walks the
 * enumerated interfaces, parses each path, and describes each one that matches the filter by
 * opening it briefly. HidDevice::Open repeats that search and then keeps the chosen path open.
 * HidDevice's Open and Close first wait on the named device gate. OpenVirtualHidDevice searches a
 * plain path list on its own, judging each opened interface by its attributes and capabilities.
 */
#include "device/hid_device.h"

#include <cinttypes>

namespace kb::device {
namespace {

constexpr std::uint32_t kInvalidHandleValue = 0xFFFFFFFFu;

// Strings are fetched into a 512-character buffer whose last character is
// forced to 0, so a longer one comes back cut and a NUL ends it early.
std::optional<std::u16string> BoundedString(std::optional<std::u16string> text) {
  if (!text) return std::nullopt;
  constexpr std::size_t kMaxChars = 511;
  // Cuts at the first NUL and then to 511 characters; e.g. u"ab\0cd" gives u"ab", and a
  // 600-character name keeps its first 511.
  const std::size_t nul = text->find(u'\0');
  if (nul != std::u16string::npos) text->resize(nul);
  if (text->size() > kMaxChars) text->resize(kMaxChars);
  return text;
}

std::uint32_t LogValue(const os::HidHandle* handle) {
  // A null handle is logged as 0xFFFFFFFF.
  return handle ? static_cast<std::uint32_t>(handle->NativeValue()) : kInvalidHandleValue;
}

void FillFromOpenInterface(os::HidHandle& handle, HidInterfaceInfo& info) {
  if (auto attributes = handle.Attributes()) {
    // The single attribute version fills both the int field and the 16-bit field.
    info.version_number = attributes->version;
    info.version_number16 = attributes->version;
  }
  // Usage page and usage stay 0 unless the capabilities came back with the success status.
  if (auto caps = handle.Caps(); caps && caps->status == os::kHidCapsSuccess) {
    info.usage_page = caps->usage_page;
    info.usage = caps->usage;
  }
  info.serial_number = BoundedString(handle.SerialNumber());
  info.manufacturer = BoundedString(handle.Manufacturer());
  info.product = BoundedString(handle.Product());
}

HidInterfaceInfo DescribeMatch(const DeviceServices& services, const os::HidInterfaceEntry& entry,
                               const ParsedHidPath& parsed) {
  HidInterfaceInfo info;
  info.path = entry.path;
  info.interface_class_guid = entry.interface_class;
  info.flags = entry.flags;
  info.vendor_id = parsed.vendor_id;
  info.product_id = parsed.product_id;
  // Each matching interface is opened only to read its details; the handle is destroyed when
  // opened goes out of scope at the end of this function.
  os::HidOpenResult opened = services.hid.Open(entry.path, os::HidOpenMode::kOverlapped);
  // Logged whether or not the open succeeded.
  services.log(FormatText("open dev: %08x\n", LogValue(opened.handle.get())));
  if (opened.handle) FillFromOpenInterface(*opened.handle, info);
  return info;
}

}  // namespace

void WaitDeviceGate(os::NamedGate& gate) { gate.WaitAndRelease(kDeviceGateName); }

std::string FormatDiagnosticGuid(const os::Guid& guid) {
  const auto& d = guid.data4;
  // data4's first two bytes form the fourth group and its last six form the fifth.
  return FormatText("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(guid.data1),
                    static_cast<unsigned>(guid.data2), static_cast<unsigned>(guid.data3), d[0], d[1], d[2], d[3],
                    d[4], d[5], d[6], d[7]);
}

std::optional<HidInterfaceInfo> FindHidInterface(const DeviceServices& services,
                                                 const HidInterfaceFilter& filter) {
  auto entries = services.hid.EnumerateInterfaces();
  // A failed enumeration returns nullopt without logging anything.
  if (!entries) return std::nullopt;
  services.log(FormatText("got class: guid={%s}\n",
                          FormatDiagnosticGuid(os::kHidInterfaceClass).c_str()));
  std::optional<HidInterfaceInfo> found;
  // index counts every entry, including the ones skipped below, so logged indexes follow
  // enumeration order.
  int index = 0;
  for (const os::HidInterfaceEntry& entry : *entries) {
    services.log(FormatText("enum interface: guid={%s} index=%d\n",
                            FormatDiagnosticGuid(entry.interface_class).c_str(), index++));
    if (!entry.detail_ok) {
      services.log("Warning: failed to get the interface information\n");
      continue;
    }
    auto parsed = ParseHidDevicePath(entry.path);
    if (!parsed || !MatchesHidFilter(*parsed, filter)) continue;
    // No break: a later match replaces an earlier one, so the last match wins and every match is
    // opened once along the way.
    found = DescribeMatch(services, entry, *parsed);
  }
  return found;
}

HidDevice::HidDevice(DeviceServices services) : services_(std::move(services)) {}

bool HidDevice::Open(const HidInterfaceFilter& keyboard) {
  WaitDeviceGate(services_.gate);
  auto info = FindHidInterface(services_, keyboard);
  if (!info) return false;
  // Only when the keyboard is found is the old handle closed, before the path is opened again, so
  // a failed open leaves nothing open.
  handle_.reset();
  os::HidOpenResult opened = services_.hid.Open(info->path, os::HidOpenMode::kOverlapped);
  services_.log(FormatText("open dev: %08x\n", LogValue(opened.handle.get())));
  handle_ = std::move(opened.handle);
  return handle_ != nullptr;
}

void HidDevice::Close() {
  // Waits on the same gate as Open before the handle is dropped.
  WaitDeviceGate(services_.gate);
  handle_.reset();
}

bool IsVirtualHidControl(os::HidHandle& handle, const DiagnosticSink& log) {
  auto attributes = handle.Attributes();
  if (!attributes) {
    log("Error: HidD_GetAttributes failed\n");
    return false;
  }
  log(FormatText("Device attributes - PID: 0x%x, VID: 0x%x\n", attributes->product_id,
                 attributes->vendor_id));
  // Vendor and product ids are checked before the capabilities are fetched.
  if (attributes->vendor_id != kVirtualVendorId || attributes->product_id != kVirtualProductId) {
    log("Device attributes don't match the sample\n");
    return false;
  }
  auto caps = handle.Caps();
  if (!caps) {
    log("Error: HidD_GetPreparsedData failed\n");
    return false;
  }
  if (caps->status != os::kHidCapsSuccess) {
    log("Error: HidP_GetCaps failed\n");
    return false;
  }
  // A usage mismatch fails without writing a log line.
  if (caps->usage_page != kVirtualControlUsagePage || caps->usage != kVirtualControlUsage) {
    return false;
  }
  log("Success: found our device\n");
  return true;
}

std::unique_ptr<os::HidHandle> OpenVirtualHidDevice(os::HidSystem& hid,
                                                    const DiagnosticSink& log) {
  os::HidPathList list = hid.ListInterfacePaths();
  // The message names which stage of the list retrieval failed.
  if (list.error != 0) {
    log(FormatText(list.failed_stage == os::HidPathListStage::kSize
                       ? "Error 0x%x retrieving device interface list size.\n"
                       : "Error 0x%x retrieving device interface list.\n",
                   list.error));
    return nullptr;
  }
  if (list.paths.empty()) {
    log("Error: no active device interfaces found. Is the sample driver loaded?\n");
    return nullptr;
  }
  log(FormatText("....looking for our HID device (with UP=0x%04X and Usage=0x%02X)\n",
                 kVirtualControlUsagePage, kVirtualControlUsage));
  std::unique_ptr<os::HidHandle> found;
  for (const std::string& path : list.paths) {
    // Opened in synchronous mode, unlike the keyboard search's overlapped opens.
    os::HidOpenResult opened = hid.Open(path, os::HidOpenMode::kSynchronous);
    if (!opened.handle) {
      log(FormatText("Warning: CreateFile failed: %d\n", static_cast<int>(opened.error)));
      continue;
    }
    // A handle that does not match is destroyed at the end of the iteration; a later match
    // replaces, and so destroys, an earlier one.
    if (IsVirtualHidControl(*opened.handle, log)) found = std::move(opened.handle);
  }
  return found;
}

}  // namespace kb::device
