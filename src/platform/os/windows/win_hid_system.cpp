#include "platform/os/windows/win_hid_system.h"

#include "platform/os/windows/win_text.h"

// After windows.h (win_text.h): these headers rely on its types.
#include <cfgmgr32.h>
#include <setupapi.h>
#include <winternl.h>  // NTSTATUS, which the HID headers use
// mingw-w64's HID headers declare C functions without saying so.
extern "C" {
#include <hidusage.h>
#include <hidpi.h>
#include <hidsdi.h>
}

#include <memory>

namespace kb::os::win {
namespace {

GUID ToGuid(const Guid& guid) {
  GUID out{};
  out.Data1 = guid.data1;
  out.Data2 = guid.data2;
  out.Data3 = guid.data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = guid.data4[i];
  return out;
}

Guid FromGuid(const GUID& guid) {
  Guid out;
  out.data1 = guid.Data1;
  out.data2 = guid.Data2;
  out.data3 = guid.Data3;
  for (int i = 0; i < 8; ++i) out.data4[i] = guid.Data4[i];
  return out;
}

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  ~DeviceInfoSet() {
    if (set_ != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  HDEVINFO get() const { return set_; }
  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }

 private:
  HDEVINFO set_;
};

// The interface's path; nullopt when the system cannot give it.
std::optional<std::string> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
  DWORD needed = 0;
  ::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
  if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return std::nullopt;
  // Whole DWORDs keep the structure aligned.
  auto storage = std::make_unique<DWORD[]>(needed / sizeof(DWORD) + 1);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.get());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr)) return std::nullopt;
  return Narrow(detail->DevicePath);
}

// A string query into 512 wide characters, the last forced to 0.
template <class Query>
std::optional<std::u16string> HidString(HANDLE handle, Query query) {
  wchar_t buffer[512] = {};
  if (!query(handle, buffer, static_cast<ULONG>(sizeof buffer))) return std::nullopt;
  buffer[511] = L'\0';
  std::u16string text;
  for (const wchar_t* c = buffer; *c != L'\0'; ++c) text.push_back(static_cast<char16_t>(*c));
  return text;
}

class WinHidHandle final : public HidHandle {
 public:
  explicit WinHidHandle(UniqueHandle handle) : handle_(std::move(handle)) {}

  std::uintptr_t NativeValue() const override { return reinterpret_cast<std::uintptr_t>(handle_.get()); }

  std::optional<HidAttributes> Attributes() override {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!::HidD_GetAttributes(handle_.get(), &attributes)) return std::nullopt;
    return HidAttributes{attributes.VendorID, attributes.ProductID, attributes.VersionNumber};
  }

  std::optional<HidCaps> Caps() override {
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!::HidD_GetPreparsedData(handle_.get(), &preparsed)) return std::nullopt;
    HIDP_CAPS caps{};
    const NTSTATUS status = ::HidP_GetCaps(preparsed, &caps);
    ::HidD_FreePreparsedData(preparsed);
    HidCaps out;
    out.status = static_cast<std::uint32_t>(status);
    if (out.status == kHidCapsSuccess) {
      out.usage_page = caps.UsagePage;
      out.usage = caps.Usage;
    }
    return out;
  }

  std::optional<std::u16string> SerialNumber() override {
    return HidString(handle_.get(), ::HidD_GetSerialNumberString);
  }
  std::optional<std::u16string> Manufacturer() override {
    return HidString(handle_.get(), ::HidD_GetManufacturerString);
  }
  std::optional<std::u16string> Product() override { return HidString(handle_.get(), ::HidD_GetProductString); }

  bool SetFeature(std::span<const std::uint8_t> report) override {
    // The call does not write to the buffer; its declaration lacks const.
    return ::HidD_SetFeature(handle_.get(), const_cast<std::uint8_t*>(report.data()),
                             static_cast<ULONG>(report.size())) != FALSE;
  }
  bool GetFeature(std::span<std::uint8_t> report) override {
    return ::HidD_GetFeature(handle_.get(), report.data(), static_cast<ULONG>(report.size())) != FALSE;
  }
  bool WriteOutput(std::span<const std::uint8_t> report) override {
    DWORD written = 0;
    return ::WriteFile(handle_.get(), report.data(), static_cast<DWORD>(report.size()), &written, nullptr) !=
               FALSE &&
           written == report.size();
  }

 private:
  UniqueHandle handle_;
};

}  // namespace

std::optional<std::vector<HidInterfaceEntry>> WinHidSystem::EnumerateInterfaces() {
  GUID hid = ToGuid(kHidInterfaceClass);
  DeviceInfoSet set(::SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.valid()) return std::nullopt;
  std::vector<HidInterfaceEntry> entries;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hid, index, &data)) break;
    HidInterfaceEntry entry;
    entry.interface_class = FromGuid(data.InterfaceClassGuid);
    entry.flags = data.Flags;
    const auto path = InterfacePath(set.get(), data);
    entry.detail_ok = path.has_value();
    if (path) entry.path = *path;
    entries.push_back(std::move(entry));
  }
  return entries;
}

HidPathList WinHidSystem::ListInterfacePaths() {
  GUID hid{};
  ::HidD_GetHidGuid(&hid);
  HidPathList result;
  // The list can grow between asking for its size and fetching it (a device
  // plugged in at that moment); that is asked again rather than taken for
  // an absent virtual device, which would reinstall the drivers.
  constexpr int kAttempts = 3;
  std::wstring buffer;
  for (int attempt = 0;; ++attempt) {
    ULONG size = 0;
    const CONFIGRET sized =
        ::CM_Get_Device_Interface_List_SizeW(&size, &hid, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    if (sized != CR_SUCCESS) {
      // Nothing may be fetched after a failed size: some systems end the
      // process when the list call follows it.
      result.error = sized;
      result.failed_stage = HidPathListStage::kSize;
      return result;
    }
    if (size <= 1) return result;  // no interfaces at all
    buffer.assign(size, L'\0');
    const CONFIGRET listed = ::CM_Get_Device_Interface_ListW(&hid, nullptr, buffer.data(), size,
                                                             CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    if (listed == CR_SUCCESS) break;
    if (listed != CR_BUFFER_SMALL || attempt + 1 == kAttempts) {
      result.error = listed;
      result.failed_stage = HidPathListStage::kList;
      return result;
    }
  }
  // Zero-terminated strings, ended by an empty one.
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != L'\0';) {
    const std::size_t end = buffer.find(L'\0', at);
    const std::size_t stop = end == std::wstring::npos ? buffer.size() : end;
    result.paths.push_back(Narrow(std::wstring_view(buffer).substr(at, stop - at)));
    at = stop + 1;
  }
  return result;
}

HidOpenResult WinHidSystem::Open(std::string_view path, HidOpenMode mode) {
  if (path.empty() || HasNul(path)) return {nullptr, ERROR_INVALID_NAME};
  const DWORD flags = mode == HidOpenMode::kOverlapped ? FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL : 0;
  UniqueHandle handle(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!handle) return {nullptr, static_cast<std::uint32_t>(::GetLastError())};
  return {std::make_unique<WinHidHandle>(std::move(handle)), 0};
}

}  // namespace kb::os::win
