#include "platform/os/linux/hidraw_system.h"

#include <fcntl.h>
#include <hidapi.h>
#include <linux/hidraw.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/os/hid_descriptor.h"
#include "platform/os/linux/hidraw_path.h"
#include "platform/os/linux/hidraw_sysfs.h"

namespace kb::os::linux_hid {
namespace {

// Strings come from sysfs as UTF-8, and hidapi turns them into wide strings
// with the C library's multibyte conversion, which follows the locale: in
// the "C" locale every non-ASCII name would come back empty. The conversion
// runs under a UTF-8 locale of this thread only, leaving the process's
// locale alone.
class Utf8LocaleScope {
 public:
  Utf8LocaleScope() {
    if (locale_t utf8 = Utf8Locale()) previous_ = uselocale(utf8);
  }
  ~Utf8LocaleScope() {
    if (previous_) uselocale(previous_);
  }
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  static locale_t Utf8Locale() {
    static const locale_t locale = [] {
      locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
      if (!made) made = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
      return made;
    }();
    return locale;
  }
  locale_t previous_ = static_cast<locale_t>(0);
};

// Wide strings are UTF-32 here; the layer hands out UTF-16.
std::u16string ToUtf16(const wchar_t* text) {
  std::u16string out;
  for (; *text; ++text) {
    auto code = static_cast<std::uint32_t>(*text);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<std::vector<std::uint8_t>> DescriptorOf(int fd) {
  int size = 0;
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 ||
      static_cast<std::size_t>(size) > sizeof(hidraw_report_descriptor::value)) {
    return std::nullopt;
  }
  hidraw_report_descriptor descriptor{};
  descriptor.size = static_cast<std::uint32_t>(size);
  if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) return std::nullopt;
  return std::vector<std::uint8_t>(descriptor.value, descriptor.value + descriptor.size);
}

// hidapi's enumeration and open write its process-wide error text, so
// they run one at a time.
std::mutex& HidapiMutex() {
  static std::mutex mutex;
  return mutex;
}

enum class ReportKind { kOutput, kFeature };

// One top-level collection of an open hidraw node.
class HidrawHandle final : public HidHandle {
 public:
  HidrawHandle(hid_device* device, HidAttributes attributes,
               std::optional<HidTopCollection> collection)
      : device_(device), attributes_(attributes), collection_(std::move(collection)) {}
  ~HidrawHandle() override { hid_close(device_); }
  HidrawHandle(const HidrawHandle&) = delete;
  HidrawHandle& operator=(const HidrawHandle&) = delete;

  std::uintptr_t NativeValue() const override { return reinterpret_cast<std::uintptr_t>(device_); }

  std::optional<HidAttributes> Attributes() override { return attributes_; }

  std::optional<HidCaps> Caps() override {
    if (!collection_) return std::nullopt;
    return HidCaps{kHidCapsSuccess, collection_->usage_page, collection_->usage};
  }

  std::optional<std::u16string> SerialNumber() override {
    return String(hid_get_serial_number_string);
  }
  std::optional<std::u16string> Manufacturer() override {
    return String(hid_get_manufacturer_string);
  }
  std::optional<std::u16string> Product() override { return String(hid_get_product_string); }

  bool SetFeature(std::span<const std::uint8_t> report) override {
    if (!Owns(ReportKind::kFeature, report)) return false;
    return hid_send_feature_report(device_, report.data(), report.size()) >= 0;
  }

  // A device that answers with fewer bytes than asked leaves the rest of
  // the report zero; one that does not answer at all fails (the kernel
  // gives up on it after its own time limit).
  bool GetFeature(std::span<std::uint8_t> report) override {
    if (!Owns(ReportKind::kFeature, report)) return false;
    const int got = hid_get_feature_report(device_, report.data(), report.size());
    if (got <= 0) return false;
    std::fill(report.begin() + std::min<std::size_t>(static_cast<std::size_t>(got), report.size()),
              report.end(), 0);
    return true;
  }

  bool WriteOutput(std::span<const std::uint8_t> report) override {
    if (!Owns(ReportKind::kOutput, report)) return false;
    return hid_write(device_, report.data(), report.size()) == static_cast<int>(report.size());
  }

 private:
  using StringCall = int (*)(hid_device*, wchar_t*, std::size_t);

  std::optional<std::u16string> String(StringCall call) {
    wchar_t text[512] = {};
    {
      Utf8LocaleScope utf8;
      if (call(device_, text, std::size(text)) < 0) return std::nullopt;
    }
    text[std::size(text) - 1] = L'\0';
    // hidapi gives an empty string for a string the device lacks and for
    // one that is not valid UTF-8; neither is a name.
    if (text[0] == L'\0') return std::nullopt;
    return ToUtf16(text);
  }

  // Each top-level collection owns its own reports, as on Windows, where a
  // collection's handle refuses the report ids of its siblings.
  bool Owns(ReportKind kind, std::span<const std::uint8_t> report) const {
    if (report.empty()) return false;
    if (!collection_) return true;
    const auto& ids = kind == ReportKind::kFeature ? collection_->feature.report_ids
                                                   : collection_->output.report_ids;
    return std::find(ids.begin(), ids.end(), report[0]) != ids.end();
  }

  hid_device* device_;
  HidAttributes attributes_;
  std::optional<HidTopCollection> collection_;
};

}  // namespace

std::optional<std::vector<std::string>> HidapiNodeNames() {
  hid_device_info* list = nullptr;
  {
    std::lock_guard lock(HidapiMutex());
    Utf8LocaleScope utf8;
    list = hid_enumerate(0, 0);
  }
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const hid_device_info* info = list; info; info = info->next) {
    if (!info->path) continue;
    const std::string name = std::filesystem::path(info->path).filename().string();
    if (IsHidrawNodeName(name) && seen.insert(name).second) names.push_back(name);
  }
  hid_free_enumeration(list);
  return names;
}

HidrawSystem::HidrawSystem(HidrawSystemOptions options) : options_(std::move(options)) {
  if (!options_.list_nodes) options_.list_nodes = HidapiNodeNames;
  hid_init();
}

std::optional<std::vector<HidInterfaceEntry>> HidrawSystem::EnumerateInterfaces() {
  const std::optional<std::vector<std::string>> names = options_.list_nodes();
  if (!names) return std::nullopt;
  std::vector<HidrawNodeFacts> nodes;
  for (const std::string& name : *names) {
    // A node that went away since it was listed is simply not there.
    if (auto facts = ReadHidrawNodeFacts(options_.sysfs_root, name)) {
      nodes.push_back(std::move(*facts));
    }
  }
  return InterfaceEntriesOf(nodes);
}

HidPathList HidrawSystem::ListInterfacePaths() {
  auto entries = EnumerateInterfaces();
  if (!entries) return {EIO, HidPathListStage::kList, {}};
  HidPathList list;
  for (HidInterfaceEntry& entry : *entries) list.paths.push_back(std::move(entry.path));
  return list;
}

std::optional<std::filesystem::path> HidrawSystem::NodeOf(std::string_view path) const {
  auto parts = ParseHidrawPath(path);
  if (!parts) return std::nullopt;
  return options_.dev_root / parts->node;
}

HidOpenResult HidrawSystem::Open(std::string_view path, HidOpenMode /*mode*/) {
  auto parts = ParseHidrawPath(path);
  if (!parts) return {nullptr, ENOENT};
  // The node may have gone, or its number passed to another device, since
  // the path was listed: the interface the path names is then not present.
  auto facts = ReadHidrawNodeFacts(options_.sysfs_root, parts->node);
  if (!facts || facts->vendor_id != parts->vendor_id || facts->product_id != parts->product_id ||
      facts->interface_number != parts->interface_number) {
    return {nullptr, ENOENT};
  }
  const std::string node = (options_.dev_root / parts->node).string();
  FileDescriptor fd(::open(node.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return {nullptr, static_cast<std::uint32_t>(errno)};

  auto descriptor = DescriptorOf(fd.get());
  if (!descriptor) descriptor = facts->descriptor;
  std::optional<HidTopCollection> collection;
  if (descriptor) {
    if (auto summary = ParseHidReportDescriptor(*descriptor)) {
      const std::size_t count = summary->collections.size();
      const bool single = parts->collection < 0;
      if (single ? count > 1 : static_cast<std::size_t>(parts->collection) > count) {
        return {nullptr, ENOENT};
      }
      if (count > 0) collection = summary->collections[single ? 0 : parts->collection - 1];
    }
  }

  hid_device* device = nullptr;
  int open_error = 0;
  {
    std::lock_guard lock(HidapiMutex());
    Utf8LocaleScope utf8;
    errno = 0;
    device = hid_open_path(node.c_str());
    open_error = errno;
  }
  if (!device) return {nullptr, static_cast<std::uint32_t>(open_error != 0 ? open_error : EIO)};
  HidAttributes attributes{facts->vendor_id, facts->product_id, facts->version};
  return {std::make_unique<HidrawHandle>(device, attributes, std::move(collection)), 0};
}

}  // namespace kb::os::linux_hid
