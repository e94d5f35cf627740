#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/hid.h"

namespace kb::os::linux_hid {

// Where the system looks for its nodes; tests point it at a fake tree.
struct HidrawSystemOptions {
  std::filesystem::path sysfs_root = "/sys";
  std::filesystem::path dev_root = "/dev";
  // The hidraw node names ("hidraw3") in enumeration order; nullopt when
  // the list cannot be had. Empty: hidapi's enumeration.
  std::function<std::optional<std::vector<std::string>>()> list_nodes;
};

// HID interfaces over hidraw: hidapi lists the nodes and carries the
// transfers and strings; sysfs and our own descriptor parser give each
// node's identifiers and top-level collections. Each collection is one
// interface path in the Windows form (see hidraw_path.h), and Open maps it
// back to its node, restricted to that collection's reports. Errors are
// errno values. Thread-safe.
class HidrawSystem final : public HidSystem {
 public:
  explicit HidrawSystem(HidrawSystemOptions options = {});

  std::optional<std::vector<HidInterfaceEntry>> EnumerateInterfaces() override;
  HidPathList ListInterfacePaths() override;
  HidOpenResult Open(std::string_view path, HidOpenMode mode) override;

  // The device node a path of this system names ("/dev/hidraw3"); nullopt
  // for a path it did not write.
  std::optional<std::filesystem::path> NodeOf(std::string_view path) const;

 private:
  HidrawSystemOptions options_;
};

// The node names hidapi's enumeration lists, each once, in its order.
std::optional<std::vector<std::string>> HidapiNodeNames();

}  // namespace kb::os::linux_hid
