/*
 * Tests the HID search and the device handle against the simulated HID system. FindHidInterface
 * walks the enumerated interfaces, logs each step, and fills a record for the last one whose path
 * matches the filter. HidDevice opens, replaces and closes a handle, waiting on the named gate for
 * each. The tests share a SimServices, whose log string captures the diagnostics and whose gate
 * counts waits. VanishingHidSystem unplugs everything right after each listing, to test an
 * interface leaving between search and open.
 */
#include <gtest/gtest.h>

#include "device/hid_device.h"
#include "device_test_support.h"

namespace kb::device {
namespace {

using testing::Interface;
using testing::SimServices;

// The two keyboard collection paths differ only in col02 versus col01. The boot path has mi_00 and
// no col part, and the mouse path has neither mi nor col.
const std::string kKeyboardCol2 =
    "\\\\?\\hid#vid_258a&pid_0049&mi_01&col02#7&1a2b3c&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kKeyboardCol1 =
    "\\\\?\\hid#vid_258a&pid_0049&mi_01&col01#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kKeyboardBoot =
    "\\\\?\\hid#vid_258a&pid_0049&mi_00#7&3c4d5e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kMouse = "\\\\?\\hid#vid_1ea7&pid_0064#7&2f3e4d&0&0000#{x}";
// Vendor 0x258A, product 0x0049, interface 1, collection 2: of the paths above, only kKeyboardCol2
// satisfies it.
const HidInterfaceFilter kKeyboard{0x258A, 0x0049, 1, 2};

class FindHidInterfaceTest : public ::testing::Test {
 protected:
  SimServices sim;
};

TEST_F(FindHidInterfaceTest, LogsTheWalkAndFillsTheRecord) {
  auto mouse = Interface(kMouse, 0x1EA7, 0x64, 1, 2);
  // The changed data1 shows up in the log's first enum line, so each logged guid comes from that
  // interface's own class.
  mouse.interface_class.data1 = 0x12345678;
  sim.hid.Plug(mouse);
  auto keyboard = Interface(kKeyboardCol2, 0x258A, 0x0049, 0xFF00, 0x01);
  keyboard.flags = 3;
  keyboard.serial = u"SN1";
  // The embedded NUL cuts the product down to "Board", and the 600-character manufacturer comes
  // back trimmed to 511.
  keyboard.product = std::u16string(u"Board\0tail", 10);
  keyboard.manufacturer = std::u16string(600, u'm');
  sim.hid.Plug(keyboard);

  auto found = FindHidInterface(sim.Services(), kKeyboard);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, kKeyboardCol2);
  EXPECT_EQ(found->interface_class_guid, os::kHidInterfaceClass);
  EXPECT_EQ(found->flags, 3u);
  EXPECT_EQ(found->dev_inst, 0u);
  EXPECT_EQ(found->vendor_id, 0x258A);
  EXPECT_EQ(found->product_id, 0x0049);
  EXPECT_EQ(found->version_number, 0x0100);
  EXPECT_EQ(found->version_number16, 0x0100);
  EXPECT_EQ(found->serial_number, u"SN1");
  EXPECT_EQ(found->product, u"Board");
  EXPECT_EQ(found->manufacturer, std::u16string(511, u'm'));
  EXPECT_EQ(found->usage_page, 0xFF00);
  EXPECT_EQ(found->usage, 0x01);
  // The search opens interfaces to read their fields but leaves no handle open.
  EXPECT_EQ(sim.hid.OpenHandleCount(), 0u);
  EXPECT_EQ(sim.log,
            "got class: guid={4d1e55b2-f16f-11cf-88cb-001111000030}\n"
            "enum interface: guid={12345678-f16f-11cf-88cb-001111000030} index=0\n"
            "enum interface: guid={4d1e55b2-f16f-11cf-88cb-001111000030} index=1\n"
            "open dev: 00000104\n");
}

// Filter collection -1 lets both keyboard collections match interface 1; the one plugged later is
// returned.
TEST_F(FindHidInterfaceTest, LastMatchWins) {
  sim.hid.Plug(Interface(kKeyboardCol1, 0x258A, 0x49, 0x0C, 1));
  sim.hid.Plug(Interface(kKeyboardCol2, 0x258A, 0x49, 0xFF00, 1));
  sim.hid.Plug(Interface(kMouse));
  auto found = FindHidInterface(sim.Services(), {0x258A, 0x49, 1, -1});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, kKeyboardCol2);
}

TEST_F(FindHidInterfaceTest, InterfaceZeroDoesNotSelectAPathWithoutMi) {
  sim.hid.Plug(Interface(kMouse));
  // Interface 0 requires an mi_ part, which the mouse path lacks, while -1 accepts any path.
  EXPECT_FALSE(FindHidInterface(sim.Services(), {0, 0, 0, -1}));
  EXPECT_TRUE(FindHidInterface(sim.Services(), {0, 0, -1, -1}));
  sim.hid.Plug(Interface(kKeyboardBoot));
  auto found = FindHidInterface(sim.Services(), {0, 0, 0, -1});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, kKeyboardBoot);
}

TEST_F(FindHidInterfaceTest, UnopenableMatchKeepsOnlyItsFirstFields) {
  auto keyboard = Interface(kKeyboardCol2, 0x258A, 0x49, 0xFF00, 1);
  keyboard.openable = false;
  keyboard.serial = u"SN";
  keyboard.flags = 7;
  sim.hid.Plug(keyboard);
  // The open fails, so the path, flags and vendor id are filled in, while version, serial and
  // usage page stay at their defaults.
  auto found = FindHidInterface(sim.Services(), kKeyboard);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, kKeyboardCol2);
  EXPECT_EQ(found->flags, 7u);
  EXPECT_EQ(found->vendor_id, 0x258A);
  EXPECT_EQ(found->version_number, 0);
  EXPECT_FALSE(found->serial_number);
  EXPECT_EQ(found->usage_page, 0);
  EXPECT_NE(sim.log.find("open dev: ffffffff\n"), std::string::npos);
}

TEST_F(FindHidInterfaceTest, FailedCapsAndMissingDetailAreSkippedQuietly) {
  auto keyboard = Interface(kKeyboardCol2, 0x258A, 0x49, 0xFF00, 1);
  // A caps status other than success keeps the match but leaves its usage page at 0.
  keyboard.caps = os::HidCaps{0xC0110001, 0xFF00, 1};
  sim.hid.Plug(keyboard);
  auto broken = Interface(kKeyboardCol2 + "x");
  // An entry without detail is skipped after a warning line in the log.
  broken.detail_ok = false;
  sim.hid.Plug(broken);
  // An upper-case path does not parse, so it never matches the filter.
  sim.hid.Plug(Interface("\\\\?\\HID#VID_258A&PID_0049&MI_01&COL02#x"));
  auto found = FindHidInterface(sim.Services(), kKeyboard);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, kKeyboardCol2);
  EXPECT_EQ(found->usage_page, 0);
  EXPECT_NE(sim.log.find("index=1\nWarning: failed to get the interface information\nenum interface"), std::string::npos);
}

TEST_F(FindHidInterfaceTest, NoSetMeansNone) {
  sim.hid.Plug(Interface(kKeyboardCol2));
  // When enumeration fails there is no result and nothing is logged.
  sim.hid.SetEnumerationFails(true);
  EXPECT_FALSE(FindHidInterface(sim.Services(), kKeyboard));
  EXPECT_EQ(sim.log, "");
}

class HidDeviceTest : public ::testing::Test {
 protected:
  SimServices sim;
  HidDevice device{sim.Services()};
};

// A second Open replaces the handle without leaking the first. Open, Open and Close each wait
// once, giving counts of 2 and then 3.
TEST_F(HidDeviceTest, OpenWhileOpenReplacesTheHandle) {
  sim.hid.Plug(Interface(kKeyboardCol2, 0x258A, 0x49));
  ASSERT_TRUE(device.Open(kKeyboard));
  const auto first = device.Handle()->NativeValue();
  ASSERT_TRUE(device.Open(kKeyboard));
  EXPECT_NE(device.Handle()->NativeValue(), first);
  EXPECT_EQ(sim.hid.OpenHandleCount(), 1u);
  EXPECT_EQ(sim.gate.WaitCount(), 2u);
  device.Close();
  EXPECT_FALSE(device.Handle());
  EXPECT_EQ(sim.hid.OpenHandleCount(), 0u);
  EXPECT_EQ(sim.gate.WaitCount(), 3u);
}

// A failed search leaves the existing handle in place.
TEST_F(HidDeviceTest, OpenWithTheKeyboardAbsentKeepsTheOldHandle) {
  sim.hid.Plug(Interface(kKeyboardCol2, 0x258A, 0x49));
  ASSERT_TRUE(device.Open(kKeyboard));
  os::HidHandle* old = device.Handle();
  sim.hid.UnplugAll();
  EXPECT_FALSE(device.Open(kKeyboard));
  EXPECT_EQ(device.Handle(), old);
}

// Unlike an absent keyboard, a found but unopenable one releases the old handle and leaves none.
TEST_F(HidDeviceTest, FoundButUnopenableEndsNotOpen) {
  sim.hid.Plug(Interface(kKeyboardCol2, 0x258A, 0x49));
  ASSERT_TRUE(device.Open(kKeyboard));
  sim.hid.UnplugAll();
  auto locked = Interface(kKeyboardCol2, 0x258A, 0x49);
  locked.openable = false;
  sim.hid.Plug(locked);
  sim.log.clear();
  EXPECT_FALSE(device.Open(kKeyboard));
  EXPECT_FALSE(device.Handle());
  // Each "open dev: ffffffff\n" line is 19 characters, so the last 38 characters hold exactly two
  // failed-open lines.
  EXPECT_EQ(sim.log.substr(sim.log.size() - 38), "open dev: ffffffff\nopen dev: ffffffff\n");
}

// The interface leaves between the search and the open that follows it.
class VanishingHidSystem final : public os::HidSystem {
 public:
  explicit VanishingHidSystem(os::sim::SimHidSystem& inner) : inner_(inner) {}
  std::optional<std::vector<os::HidInterfaceEntry>> EnumerateInterfaces() override {
    auto entries = inner_.EnumerateInterfaces();
    // Unplugging after the listing means the open that follows finds nothing.
    inner_.UnplugAll();
    return entries;
  }
  os::HidPathList ListInterfacePaths() override {
    auto list = inner_.ListInterfacePaths();
    inner_.UnplugAll();
    return list;
  }
  os::HidOpenResult Open(std::string_view path, os::HidOpenMode mode) override {
    // Passes through unchanged, so it sees the system as it is after the unplug.
    return inner_.Open(path, mode);
  }

 private:
  os::sim::SimHidSystem& inner_;
};

TEST_F(HidDeviceTest, VanishingBetweenEnumerationAndOpenIsAFailedOpen) {
  sim.hid.Plug(Interface(kKeyboardCol2, 0x258A, 0x49));
  VanishingHidSystem vanishing(sim.hid);
  // NullDiagnostics discards the log, since this test checks only results.
  HidDevice fragile(DeviceServices{vanishing, sim.gate, sim.clock, NullDiagnostics()});
  EXPECT_FALSE(fragile.Open(kKeyboard));
  EXPECT_FALSE(fragile.Handle());
  // The new interface is also unplugged when OpenVirtualHidDevice lists it, so that open fails
  // too.
  sim.hid.Plug(Interface("\\\\?\\virtual", 0xDEED, 0xFEED, 0xFF00, 1));
  EXPECT_FALSE(OpenVirtualHidDevice(vanishing, NullDiagnostics()));
}

TEST(WaitDeviceGate, WaitsOnTheNamedGateAndGoesOnWithoutIt) {
  os::sim::SimNamedGate gate;
  WaitDeviceGate(gate);
  EXPECT_EQ(gate.WaitCount(), 1u);
  // When the gate cannot be created, the wait is skipped rather than blocking.
  gate.SetCreateFails(true);
  WaitDeviceGate(gate);  // does not block, does not count
  EXPECT_EQ(gate.WaitCount(), 1u);
}

}  // namespace
}  // namespace kb::device
