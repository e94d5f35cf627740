// The Linux HID system over a fake sysfs tree: how nodes become interface
// paths, and how Open refuses paths whose node is gone or changed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "device/hid_path.h"
#include "platform/os/linux/hidraw_sysfs.h"
#include "platform/os/linux/hidraw_system.h"
#include "platform/os/linux/keyd_virtual_hid.h"
#include "platform/os/platform_hid_errors.h"

namespace kb::os::linux_hid {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The tests below expect this descriptor to give exactly one path for its node, with no colNN
// part.
const Bytes kKeyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0xC0};
// Consumer keys (report 1) and the vendor collection with feature report 7.
const Bytes kTwoCollections = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x10, 0x95,
                               0x01, 0x81, 0x00, 0xC0, 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                               0x85, 0x07, 0x75, 0x08, 0x95, 0x07, 0xB1, 0x02, 0xC0};

// Repeats one three-byte group `count` times. The test with 300 repetitions counts each one as a
// top-level collection and expects 255 paths. A count of 0 gives an empty descriptor.
Bytes ManyCollections(std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), {0xA1, 0x00, 0xC0});
  return out;
}

// Creates any missing parent folders first, then replaces the file's content with `text`. The
// stream is a temporary, so it is flushed and closed before the call returns.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Where a fake HID device hangs: below a USB interface or on its own.
struct FakeNode {
  // The hidraw node name, e.g. "hidraw1". It names the class folder and the dev file, and with a
  // "1-" prefix it also names the USB device folder.
  std::string node;
  std::string hid_name;  // "0003:258A:0049.0001"
  // Written as HID_PHYS in uevent. For nodes without a USB parent, the table expects a trailing
  // "/input1" to yield mi_01.
  std::string phys;
  int usb_interface = -1;   // -1: no USB parent (created from user space)
  int usb_interfaces = 1;   // bNumInterfaces of its USB device
  // nullopt leaves report_descriptor unwritten, which the table treats as an unreadable
  // descriptor.
  std::optional<Bytes> descriptor;
};

// Builds a throwaway sys and dev tree under the test temp folder and deletes it when destroyed.
// Add and Remove shape it one node at a time.
class FakeSysfs {
 public:
  // Tests run in parallel processes: the folder carries the process id.
  FakeSysfs()
      : root_(fs::path(::testing::TempDir()) /
              ("sysfs-" + std::to_string(::getpid()) + "-" + std::to_string(++count_))) {
    // Clears anything left in a folder of the same pid and count before building.
    fs::remove_all(root_);
    fs::create_directories(root_ / "dev");
  }
  ~FakeSysfs() { fs::remove_all(root_); }

  fs::path Sys() const { return root_ / "sys"; }
  fs::path Dev() const { return root_ / "dev"; }

  // A USB-backed node gets sys/devices/usb1/1-<node> with bNumInterfaces and bcdDevice, then an
  // interface folder 1-1:1.<n> that holds the HID folder. Otherwise the HID folder goes under the
  // uhid misc device.
  void Add(const FakeNode& n) {
    fs::path parent;
    if (n.usb_interface >= 0) {
      const fs::path usb_device = Sys() / "devices" / "usb1" / ("1-" + n.node);
      // For usb_interfaces 2 the file holds " 2\n".
      Write(usb_device / "bNumInterfaces", " " + std::to_string(n.usb_interfaces) + "\n");
      Write(usb_device / "bcdDevice", "0105\n");
      parent = usb_device / ("1-1:1." + std::to_string(n.usb_interface));
      // Interface 1 gives "01\n". The single leading zero yields two digits only for interfaces 0
      // to 9.
      Write(parent / "bInterfaceNumber", "0" + std::to_string(n.usb_interface) + "\n");
    } else {
      parent = Sys() / "devices" / "virtual" / "misc" / "uhid";
    }
    const fs::path hid = parent / n.hid_name;
    // HID_ID takes vendor and product from hid_name. For "0003:258A:0049.0001", substr(5, 4) is
    // "258A" and substr(10, 4) is "0049", giving HID_ID=0003:0000258A:00000049.
    Write(hid / "uevent", "DRIVER=hid-generic\nHID_ID=0003:0000" + n.hid_name.substr(5, 4) +
                              ":0000" + n.hid_name.substr(10, 4) + "\nHID_NAME=Test\nHID_PHYS=" +
                              n.phys + "\nHID_UNIQ=\n");
    if (n.descriptor) Write(hid / "report_descriptor", std::string(n.descriptor->begin(), n.descriptor->end()));
    fs::create_directories(Sys() / "class" / "hidraw" / n.node);
    // class/hidraw/<node>/device links to the HID folder, so the node's uevent and
    // report_descriptor are reachable through its class entry.
    fs::create_directory_symlink(hid, Sys() / "class" / "hidraw" / n.node / "device");
    // An empty file at dev/<node>; Remove deletes it together with the class entry.
    Write(Dev() / n.node, "");
  }

  // Deletes only the class entry and the dev file, keeping the HID and USB folders, so a node can
  // disappear while its device data stays on disk.
  void Remove(const std::string& node) {
    fs::remove_all(Sys() / "class" / "hidraw" / node);
    fs::remove(Dev() / node);
  }

 private:
  // Raised by each construction, so several trees made by one process get separate folders.
  static inline int count_ = 0;
  fs::path root_;
};

// list_nodes returns exactly `nodes`, copied into the lambda, whatever the tree holds. This lets a
// test list nodes that were never added.
HidrawSystem SystemOver(const FakeSysfs& sysfs, std::vector<std::string> nodes) {
  HidrawSystemOptions options;
  options.sysfs_root = sysfs.Sys();
  options.dev_root = sysfs.Dev();
  options.list_nodes = [nodes] { return std::optional(nodes); };
  return HidrawSystem(options);
}

// A failed enumeration records a test failure rather than aborting, and then yields an empty list.
// Every entry must also carry detail_ok and kHidInterfaceClass.
std::vector<std::string> Paths(HidSystem& system) {
  std::vector<std::string> paths;
  const auto entries = system.EnumerateInterfaces();
  EXPECT_TRUE(entries);
  for (const HidInterfaceEntry& entry : entries.value_or(std::vector<HidInterfaceEntry>{})) {
    EXPECT_TRUE(entry.detail_ok);
    EXPECT_EQ(entry.interface_class, kHidInterfaceClass);
    paths.push_back(entry.path);
  }
  return paths;
}

// Builds the path the system is expected to produce: the ids, then the node name as the instance
// part, then a fixed class suffix. PathOf("vid_1234&pid_5678", "hidraw5") gives
// \\?\hid#vid_1234&pid_5678#hidraw5#{...}.
std::string PathOf(const std::string& ids, const std::string& node) {
  return "\\\\?\\hid#" + ids + "#" + node + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

struct EnumerationCase {
  std::string name;
  FakeNode node;
  std::vector<std::string> paths;
};

class Enumeration : public ::testing::TestWithParam<EnumerationCase> {};

TEST_P(Enumeration, GivesOnePathPerTopLevelCollection) {
  FakeSysfs sysfs;
  sysfs.Add(GetParam().node);
  HidrawSystem system = SystemOver(sysfs, {GetParam().node.node});
  EXPECT_EQ(Paths(system), GetParam().paths);
}

// In this table, mi_NN appears for a USB device with two interfaces or for a phys ending in
// /inputN. colNN appears only when the descriptor yields more than one collection, and an absent
// or truncated descriptor gives one path without it. Vendor and product ids come out in lower
// case.
INSTANTIATE_TEST_SUITE_P(
    Table, Enumeration,
    ::testing::Values(
        EnumerationCase{"CompositeUsbInterfaceWithTwoCollections",
                        {"hidraw1", "0003:258A:0049.0002", "usb-0000:00:14.0-1/input1", 1, 2, kTwoCollections},
                        {PathOf("vid_258a&pid_0049&mi_01&col01", "hidraw1"),
                         PathOf("vid_258a&pid_0049&mi_01&col02", "hidraw1")}},
        EnumerationCase{"CompositeUsbInterfaceWithOneCollection",
                        {"hidraw0", "0003:258A:0049.0001", "usb-0000:00:14.0-1/input0", 0, 2, kKeyboard},
                        {PathOf("vid_258a&pid_0049&mi_00", "hidraw0")}},
        // Windows names the interface of composite devices only.
        EnumerationCase{"SingleInterfaceUsbDevice",
                        {"hidraw2", "0003:046D:C077.0003", "usb-0000:00:14.0-2/input0", 0, 1, kKeyboard},
                        {PathOf("vid_046d&pid_c077", "hidraw2")}},
        EnumerationCase{"UserSpaceDeviceTakesItsInterfaceFromPhys",
                        {"hidraw4", "0003:258A:0049.0004", "kbvm/input1", -1, 1, kTwoCollections},
                        {PathOf("vid_258a&pid_0049&mi_01&col01", "hidraw4"),
                         PathOf("vid_258a&pid_0049&mi_01&col02", "hidraw4")}},
        EnumerationCase{"UserSpaceDeviceWithoutInterface",
                        {"hidraw5", "0003:1234:5678.0005", "somewhere", -1, 1, kKeyboard},
                        {PathOf("vid_1234&pid_5678", "hidraw5")}},
        EnumerationCase{"UnreadableDescriptorGivesOnePath",
                        {"hidraw6", "0003:258A:0049.0006", "kbvm/input1", -1, 1, std::nullopt},
                        {PathOf("vid_258a&pid_0049&mi_01", "hidraw6")}},
        EnumerationCase{"MalformedDescriptorGivesOnePath",
                        {"hidraw7", "0003:258A:0049.0007", "kbvm/input1", -1, 1, Bytes{0xA1, 0x01}},
                        {PathOf("vid_258a&pid_0049&mi_01", "hidraw7")}}),
    [](const auto& info) { return info.param.name; });

// Collection numbers are two hex digits starting at col01, so of 300 collections only the first
// 255 get paths, the last being colff.
TEST(HidrawEnumeration, CollectionsBeyondTwoHexDigitsAreLeftOut) {
  FakeSysfs sysfs;
  sysfs.Add({"hidraw0", "0003:258A:0049.0001", "kbvm/input1", -1, 1, ManyCollections(300)});
  HidrawSystem system = SystemOver(sysfs, {"hidraw0"});
  const auto paths = Paths(system);
  ASSERT_EQ(paths.size(), 255u);
  EXPECT_EQ(paths.back(), PathOf("vid_258a&pid_0049&mi_01&colff", "hidraw0"));
}

// hidraw9 is listed but never added, so it is skipped. The other two keep the listed order, not a
// sorted one.
TEST(HidrawEnumeration, KeepsTheListedOrderAndSkipsNodesThatWentAway) {
  FakeSysfs sysfs;
  sysfs.Add({"hidraw3", "0003:258A:0049.0001", "kbvm/input0", -1, 1, kKeyboard});
  sysfs.Add({"hidraw1", "0003:046D:C077.0002", "x", -1, 1, kKeyboard});
  HidrawSystem system = SystemOver(sysfs, {"hidraw3", "hidraw9", "hidraw1"});
  EXPECT_EQ(Paths(system), (std::vector<std::string>{PathOf("vid_258a&pid_0049&mi_00", "hidraw3"),
                                                     PathOf("vid_046d&pid_c077", "hidraw1")}));
  // ListInterfacePaths must report error 0 and the same paths, in the same order, as
  // EnumerateInterfaces.
  const HidPathList list = system.ListInterfacePaths();
  EXPECT_EQ(list.error, 0u);
  EXPECT_EQ(list.paths, Paths(system));
}

TEST(HidrawEnumeration, FailsWhenTheNodesCannotBeListed) {
  // No sysfs or dev root is set; only the failing node listing is under test.
  HidrawSystemOptions options;
  options.list_nodes = [] { return std::optional<std::vector<std::string>>(); };
  HidrawSystem system(options);
  EXPECT_FALSE(system.EnumerateInterfaces());
  EXPECT_NE(system.ListInterfacePaths().error, 0u);
}

// The keyboard search selects the vendor collection of the keyboard's
// second interface from the synthetic paths, unchanged.
TEST(HidrawEnumeration, KeyboardSearchSelectsTheVendorCollection) {
  // Two interfaces of one device (mi_00 with one collection, mi_01 with two) plus a keyboard with
  // other ids.
  FakeSysfs sysfs;
  sysfs.Add({"hidraw0", "0003:258A:0049.0001", "kbvm/input0", -1, 1, kKeyboard});
  sysfs.Add({"hidraw1", "0003:258A:0049.0002", "kbvm/input1", -1, 1, kTwoCollections});
  sysfs.Add({"hidraw2", "0003:046D:C077.0003", "usb-1/input0", -1, 1, kKeyboard});
  HidrawSystem system = SystemOver(sysfs, {"hidraw0", "hidraw1", "hidraw2"});
  std::vector<std::string> selected;
  for (const std::string& path : Paths(system)) {
    // Every synthetic path must parse back as a Windows-style device path.
    auto parsed = device::ParseHidDevicePath(path);
    ASSERT_TRUE(parsed) << path;
    // Only hidraw1's second path carries 258a, 0049, mi_01 and col02, so it is the single match.
    if (device::MatchesHidFilter(*parsed, {0x258A, 0x0049, 1, 2})) selected.push_back(path);
  }
  EXPECT_EQ(selected, std::vector<std::string>{PathOf("vid_258a&pid_0049&mi_01&col02", "hidraw1")});
}

struct StaleCase {
  std::string name;
  std::string path;
  FakeNode now;  // what the node is at the time of Open
};

class StalePath : public ::testing::TestWithParam<StaleCase> {};

// Each case expects a null handle and ENOENT, the same answer as for a node that has disappeared.
TEST_P(StalePath, DoesNotOpen) {
  FakeSysfs sysfs;
  sysfs.Add(GetParam().now);
  HidrawSystem system = SystemOver(sysfs, {GetParam().now.node});
  HidOpenResult opened = system.Open(GetParam().path, HidOpenMode::kOverlapped);
  EXPECT_EQ(opened.handle, nullptr);
  EXPECT_EQ(opened.error, static_cast<std::uint32_t>(ENOENT));
}

// The cases are: a path without a hidraw node segment; a node absent from the tree; the node now
// with other ids; the node now on phys input1 while the path says mi_00; col03 on a descriptor
// with two collections; and a path without colNN on a node that has two.
INSTANTIATE_TEST_SUITE_P(
    Table, StalePath,
    ::testing::Values(
        StaleCase{"ForeignPath", "\\\\?\\hid#vid_258a&pid_0049#7&1&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  {"hidraw0", "0003:258A:0049.0001", "kbvm/input0", -1, 1, kKeyboard}},
        StaleCase{"NodeGone", PathOf("vid_258a&pid_0049&mi_00", "hidraw5"),
                  {"hidraw0", "0003:258A:0049.0001", "kbvm/input0", -1, 1, kKeyboard}},
        StaleCase{"NodeNowAnotherDevice", PathOf("vid_258a&pid_0049&mi_00", "hidraw0"),
                  {"hidraw0", "0003:046D:C077.0009", "kbvm/input0", -1, 1, kKeyboard}},
        StaleCase{"NodeNowAnotherInterface", PathOf("vid_258a&pid_0049&mi_00", "hidraw0"),
                  {"hidraw0", "0003:258A:0049.0009", "kbvm/input1", -1, 1, kKeyboard}},
        StaleCase{"CollectionBeyondTheDescriptor", PathOf("vid_258a&pid_0049&mi_01&col03", "hidraw0"),
                  {"hidraw0", "0003:258A:0049.0001", "kbvm/input1", -1, 1, kTwoCollections}},
        StaleCase{"SingleCollectionPathOnNodeWithSeveral", PathOf("vid_258a&pid_0049&mi_01", "hidraw0"),
                  {"hidraw0", "0003:258A:0049.0001", "kbvm/input1", -1, 1, kTwoCollections}}),
    [](const auto& info) { return info.param.name; });

// Both paths were valid at enumeration, and the HID folder is still on disk. After Remove deletes
// the class entry and dev file, each Open must report ENOENT.
TEST(HidrawOpen, NodeRemovedBetweenEnumerationAndOpenFailsCleanly) {
  FakeSysfs sysfs;
  sysfs.Add({"hidraw0", "0003:258A:0049.0001", "kbvm/input1", -1, 1, kTwoCollections});
  HidrawSystem system = SystemOver(sysfs, {"hidraw0"});
  const auto paths = Paths(system);
  ASSERT_EQ(paths.size(), 2u);
  sysfs.Remove("hidraw0");
  for (const std::string& path : paths) {
    HidOpenResult opened = system.Open(path, HidOpenMode::kOverlapped);
    EXPECT_EQ(opened.handle, nullptr);
    EXPECT_EQ(opened.error, static_cast<std::uint32_t>(ENOENT));
  }
}

struct ExplainCase {
  std::string name;
  std::string path;
  std::uint32_t error;
  std::vector<std::string> says;
};

class OpenFailureText : public ::testing::TestWithParam<ExplainCase> {};

TEST_P(OpenFailureText, NamesTheNodeAndWhatToDo) {
  // Each expected fragment only has to appear somewhere in the text.
  const std::string text = ExplainHidOpenFailure(GetParam().path, GetParam().error);
  for (const std::string& part : GetParam().says) EXPECT_NE(text.find(part), std::string::npos) << text;
}

// The node name comes from the path's third segment, and a path whose segment is no hidraw node,
// like ...#x#y, is quoted whole. Other errors end in the system's text for the error code. The
// keyd virtual keyboard path gets its own advice for each error.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailureText,
    ::testing::Values(
        ExplainCase{"PermissionRefused", PathOf("vid_258a&pid_0049&mi_01&col02", "hidraw3"), EACCES,
                    {"permission to open /dev/hidraw3 was refused", "70-kbconfig.rules", "udevadm"}},
        ExplainCase{"NodeGone", PathOf("vid_258a&pid_0049&mi_01&col02", "hidraw3"), ENOENT,
                    {"/dev/hidraw3 is gone", "try again"}},
        ExplainCase{"OtherError", PathOf("vid_258a&pid_0049", "hidraw1"), EIO,
                    {"/dev/hidraw1 cannot be opened: Input/output error"}},
        ExplainCase{"ForeignPath", "\\\\?\\hid#vid_1&pid_2#x#y", EACCES,
                    {"\\\\?\\hid#vid_1&pid_2#x#y cannot be opened: Permission denied"}},
        ExplainCase{"VirtualKeyboardRefused", kKeydVirtualKeyboardPath, EACCES,
                    {"kbconfig-keyd", "group kbconfig", "seat"}},
        ExplainCase{"VirtualKeyboardBusy", kKeydVirtualKeyboardPath, EBUSY, {"another program holds"}},
        ExplainCase{"VirtualKeyboardWithoutService", kKeydVirtualKeyboardPath, ENOENT,
                    {"does not answer", "systemctl start kbconfig-keyd"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kb::os::linux_hid
