/*
 * These tests cover how a hidraw node and its USB numbers are written as a Windows-form HID path
 * and read back. BuildHidrawPath writes the path from vendor, product, interface, collection and
 * node. ParseHidrawPath must return the same parts, and device::ParseHidDevicePath must read the
 * same four numbers. Other tables list the parts the builder refuses and the paths ParseHidrawPath
 * will not map to a node. The last table checks InterfaceFromHidPhys on kernel phys strings.
 */
#include "platform/os/linux/hidraw_path.h"

#include <gtest/gtest.h>

#include <string>

#include "device/hid_path.h"

namespace kb::os::linux_hid {
namespace {

// Parts are given in the order vendor, product, interface, collection, node; -1 leaves out the
// interface or collection.
struct PathCase {
  std::string name;
  HidrawPathParts parts;
  std::string path;
  // What the keyboard search reads out of the path.
  int interface_number;
  int collection_number;
};

class HidrawPath : public ::testing::TestWithParam<PathCase> {};

// Example: {0x258A, 0x0049, 1, 2, "hidraw3"} becomes "vid_258a&pid_0049&mi_01&col02#hidraw3#…".
// Vendor and product are written as four lowercase hex digits, and interface and collection as
// two. The node name stands where a Windows path has its instance.
TEST_P(HidrawPath, IsWrittenInTheWindowsFormAndReadBack) {
  const PathCase& c = GetParam();
  auto path = BuildHidrawPath(c.parts);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, c.path);
  // Equal parts after reading the path back show that writing it lost nothing.
  EXPECT_EQ(ParseHidrawPath(*path), c.parts);

  // The path must also pass the shared parser, and that parser must read the same four numbers
  // that were written.
  auto parsed = device::ParseHidDevicePath(*path);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->vendor_id, c.parts.vendor_id);
  EXPECT_EQ(parsed->product_id, c.parts.product_id);
  EXPECT_EQ(parsed->interface_number, c.interface_number);
  EXPECT_EQ(parsed->collection_number, c.collection_number);
}

// GCC 12 at -O3 reports the strings of these aggregate cases as possibly
// uninitialised when the test framework copies them (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
INSTANTIATE_TEST_SUITE_P(
    Table, HidrawPath,
    ::testing::Values(
        PathCase{"CompositeWithCollections", {0x258A, 0x0049, 1, 2, "hidraw3"},
                 "\\\\?\\hid#vid_258a&pid_0049&mi_01&col02#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 1, 2},
        PathCase{"NoInterfaceNoCollection", {0x046D, 0xC077, -1, -1, "hidraw0"},
                 "\\\\?\\hid#vid_046d&pid_c077#hidraw0#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 -1, -1},
        PathCase{"InterfaceOnly", {0xABCD, 0xEF01, 0, -1, "hidraw12"},
                 "\\\\?\\hid#vid_abcd&pid_ef01&mi_00#hidraw12#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 0, -1},
        PathCase{"CollectionWithoutInterface", {0x0001, 0x0002, -1, 1, "hidraw7"},
                 "\\\\?\\hid#vid_0001&pid_0002&col01#hidraw7#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 -1, 1},
        PathCase{"LargestNumbers", {0xFFFF, 0xFFFF, 0xFF, 0xFF, "hidraw999"},
                 "\\\\?\\hid#vid_ffff&pid_ffff&mi_ff&colff#hidraw999#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 0xFF, 0xFF}),
    [](const auto& info) { return info.param.name; });
#pragma GCC diagnostic pop

// The table refuses numbers that need three hex digits, collection 0, and any node that is not
// "hidraw" followed by digits, such as "event3", a bare "hidraw" or one with a path in it.
struct UnwritableCase {
  std::string name;
  HidrawPathParts parts;
};

class UnwritablePath : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritablePath, IsRefused) { EXPECT_FALSE(BuildHidrawPath(GetParam().parts)); }

// GCC 12 at -O3 reports the strings of these aggregate cases as possibly
// uninitialised when the test framework copies them (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
INSTANTIATE_TEST_SUITE_P(
    Table, UnwritablePath,
    ::testing::Values(UnwritableCase{"InterfaceBeyondTwoDigits", {1, 2, 0x100, -1, "hidraw0"}},
                      UnwritableCase{"CollectionBeyondTwoDigits", {1, 2, 1, 0x100, "hidraw0"}},
                      UnwritableCase{"CollectionZero", {1, 2, 1, 0, "hidraw0"}},
                      UnwritableCase{"NodeOfAnotherKind", {1, 2, 1, 1, "event3"}},
                      UnwritableCase{"NodeClimbingOut", {1, 2, 1, 1, "hidraw0/../sda"}},
                      UnwritableCase{"NodeWithoutNumber", {1, 2, 1, 1, "hidraw"}}),
    [](const auto& info) { return info.param.name; });
#pragma GCC diagnostic pop

class ForeignPath : public ::testing::TestWithParam<std::string> {};

// Only paths this layer wrote map to a node: anything else must not open
// a file of its choosing.
TEST_P(ForeignPath, IsNotMappedToANode) { EXPECT_FALSE(ParseHidrawPath(GetParam())); }

// Each entry differs from a written path in one way: no Windows form at all, an instance that is
// not a node, upper or mixed case, a changed class string, a path as the node, col00, a one-digit
// mi, trailing text, or col placed before mi. Anything but the exact form the builder writes is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ForeignPath,
    ::testing::Values(
        "",
        "/dev/hidraw0",
        // A real Windows path: its instance is not a hidraw node.
        "\\\\?\\hid#vid_258a&pid_0049&mi_01&col02#7&1a2b3c4d&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}",
        "\\\\?\\HID#VID_258A&PID_0049#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}",
        "\\\\?\\hid#vid_258a&pid_0049#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000031}",
        "\\\\?\\hid#vid_258a&pid_0049#../../etc/passwd#{4d1e55b2-f16f-11cf-88cb-001111000030}",
        "\\\\?\\hid#vid_258a&pid_0049&col00#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}",
        "\\\\?\\hid#vid_258a&pid_0049&mi_1#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}",
        "\\\\?\\hid#vid_258A&pid_0049#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}",
        "\\\\?\\hid#vid_258a&pid_0049#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}x",
        "\\\\?\\hid#vid_258a&pid_0049&col02&mi_01#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}"));

struct PhysCase {
  std::string phys;
  int interface_number;
};

class HidPhys : public ::testing::TestWithParam<PhysCase> {};

TEST_P(HidPhys, GivesTheInterfaceOfItsInputSuffix) {
  EXPECT_EQ(InterfaceFromHidPhys(GetParam().phys), GetParam().interface_number);
}

// The number after "/input" is taken whatever comes before it, as "kbvm/input12" shows, if it is
// between 0 and 255. A value of 256, no digits, trailing text, a sign, or no "/input" at all gives
// -1.
INSTANTIATE_TEST_SUITE_P(Table, HidPhys,
                         ::testing::Values(PhysCase{"usb-0000:00:14.0-1/input1", 1},
                                           PhysCase{"usb-0000:00:14.0-1.4/input0", 0},
                                           PhysCase{"kbvm/input12", 12},
                                           PhysCase{"usb-0000:00:14.0-1/input255", 255},
                                           PhysCase{"usb-0000:00:14.0-1/input256", -1},
                                           PhysCase{"usb-0000:00:14.0-1/input", -1},
                                           PhysCase{"usb-0000:00:14.0-1/input1x", -1},
                                           PhysCase{"usb-0000:00:14.0-1/input-1", -1},
                                           PhysCase{"", -1},
                                           PhysCase{"bluetooth-aa:bb", -1}));

}  // namespace
}  // namespace kb::os::linux_hid
