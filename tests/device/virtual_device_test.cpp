/*
 * Tests OpenVirtualHidDevice, which walks the HID interfaces, logs each one's attributes, and
 * keeps an open handle to the interface with usage page 0xFF00 and usage 0x01. A later match
 * replaces an earlier one, and the earlier handle is closed. Interfaces whose attributes,
 * preparsed data or capabilities cannot be read count as no match. An interface that cannot be
 * opened logs a warning without ending the search. The checks run against SimServices, whose log
 * string collects every diagnostic. The last tests require each diagnostic to be one line and
 * check GUID formatting.
 */
#include <gtest/gtest.h>

#include "device/hid_device.h"
#include "device_test_support.h"

namespace kb::device {
namespace {

using testing::Interface;
using testing::SimServices;

// The first line of each search that finds at least one interface. With nothing listed, only the
// error line is logged.
constexpr char kLooking[] = "....looking for our HID device (with UP=0xFF00 and Usage=0x01)\n";

// Interfaces whose attributes, preparsed data or capabilities cannot be
// read, in that order.
void PlugQueryFailures(SimServices& sim) {
  auto no_attributes = Interface("no-attributes");
  no_attributes.attributes.reset();
  auto no_preparsed = Interface("no-preparsed", 0xDEED, 0xFEED);
  no_preparsed.caps.reset();
  // Matching IDs and usage, but the capability query returns an error status, so the failure comes
  // at the last step.
  auto bad_caps = Interface("bad-caps", 0xDEED, 0xFEED, 0xFF00, 0x01);
  bad_caps.caps->status = 0xC0110001;
  for (auto* iface : {&no_attributes, &no_preparsed, &bad_caps}) sim.hid.Plug(*iface);
}

class OpenVirtualHidDeviceTest : public ::testing::Test {
 protected:
  std::unique_ptr<os::HidHandle> Search() { return OpenVirtualHidDevice(sim.hid, sim.Services().log); }
  SimServices sim;
};

TEST_F(OpenVirtualHidDeviceTest, NoInterfacesAtAll) {
  EXPECT_FALSE(Search());
  // The search gives up before logging the "looking" line.
  EXPECT_EQ(sim.log, "Error: no active device interfaces found. Is the sample driver loaded?\n");
}

TEST_F(OpenVirtualHidDeviceTest, ListErrorsNameTheirStep) {
  sim.hid.Plug(Interface("a", 0xDEED, 0xFEED, 0xFF00, 1));
  // Each listing stage fails with its own code, which is logged in lower-case hex with the step
  // named. Either failure ends the search with no handle.
  sim.hid.SetPathListError(0x13, os::HidPathListStage::kSize);
  EXPECT_FALSE(Search());
  sim.hid.SetPathListError(0x1f, os::HidPathListStage::kList);
  EXPECT_FALSE(Search());
  EXPECT_EQ(sim.log,
            "Error 0x13 retrieving device interface list size.\n"
            "Error 0x1f retrieving device interface list.\n");
}

// The log follows plug order. The mouse fails on its IDs. The keyboard collection matches its IDs
// but has the wrong usage, so it logs only its attributes. The control collection matches and logs
// success. The locked interface cannot be opened and only warns, leaving the found handle in
// place.
TEST_F(OpenVirtualHidDeviceTest, TakesOnlyTheControlCollection) {
  sim.hid.Plug(Interface("mouse", 0x1EA7, 0x0064, 0x01, 0x02));
  sim.hid.Plug(Interface("vkbd-keyboard", 0xDEED, 0xFEED, 0x01, 0x06));
  sim.hid.Plug(Interface("vkbd-control", 0xDEED, 0xFEED, 0xFF00, 0x01));
  auto locked = Interface("locked");
  locked.openable = false;
  sim.hid.Plug(locked);
  auto handle = Search();
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->Caps()->usage_page, 0xFF00);
  // Only the kept handle stays open; any interface opened only for querying has been closed.
  EXPECT_EQ(sim.hid.OpenHandleCount(), 1u);
  EXPECT_EQ(sim.log, std::string(kLooking) +
                         "Device attributes - PID: 0x64, VID: 0x1ea7\n"
                         "Device attributes don't match the sample\n"
                         "Device attributes - PID: 0xfeed, VID: 0xdeed\n"
                         "Device attributes - PID: 0xfeed, VID: 0xdeed\n"
                         "Success: found our device\n"
                         "Warning: CreateFile failed: 5\n");
}

TEST_F(OpenVirtualHidDeviceTest, LaterMatchReplacesAndClosesTheEarlier) {
  sim.hid.Plug(Interface("first", 0xDEED, 0xFEED, 0xFF00, 0x01));
  sim.hid.Plug(Interface("second", 0xDEED, 0xFEED, 0xFF00, 0x01));
  auto handle = Search();
  ASSERT_TRUE(handle);
  // The first match was closed when the second replaced it. Unplugging "first" therefore leaves
  // the returned handle still able to answer.
  EXPECT_EQ(sim.hid.OpenHandleCount(), 1u);
  sim.hid.Unplug("first");
  EXPECT_TRUE(handle->Attributes());  // the kept one is "second"
}

TEST_F(OpenVirtualHidDeviceTest, QueryFailuresAreNoMatch) {
  PlugQueryFailures(sim);
  auto unlisted = Interface("unlisted", 0xDEED, 0xFEED, 0xFF00, 0x01);
  unlisted.listed = false;
  sim.hid.Plug(unlisted);
  // The unlisted interface is never reached, so no handle is returned and none is left open.
  EXPECT_FALSE(Search());
  EXPECT_EQ(sim.hid.OpenHandleCount(), 0u);
  EXPECT_EQ(sim.log, std::string(kLooking) +
                         "Error: HidD_GetAttributes failed\n"
                         "Device attributes - PID: 0xfeed, VID: 0xdeed\n"
                         "Error: HidD_GetPreparsedData failed\n"
                         "Device attributes - PID: 0xfeed, VID: 0xdeed\n"
                         "Error: HidP_GetCaps failed\n");
}

// Every diagnostic message is one clean line on the terminal: one line
// break, at its end, and no blanks around the text.
TEST(DiagnosticLines, EachMessageIsOneCleanLine) {
  SimServices sim;
  std::vector<std::string> messages;
  // Collects each diagnostic on its own, so the per-message checks below see message boundaries
  // that one joined log would hide.
  const DiagnosticSink each = [&](std::string_view text) { messages.emplace_back(text); };
  OpenVirtualHidDevice(sim.hid, each);  // no interfaces at all
  PlugQueryFailures(sim);
  auto locked = Interface("locked");
  locked.openable = false;
  auto no_detail = Interface("\\\\?\\HID#VID_258A&PID_0049&MI_01#x");
  no_detail.detail_ok = false;
  for (auto* iface : {&locked, &no_detail}) sim.hid.Plug(*iface);
  sim.hid.Plug(Interface("other", 0x1EA7, 0x64));
  sim.hid.Plug(Interface("control", 0xDEED, 0xFEED, 0xFF00, 0x01));
  OpenVirtualHidDevice(sim.hid, each);
  // A further search through FindHidInterface, so its messages fall under the same one-line rule.
  FindHidInterface(DeviceServices{sim.hid, sim.gate, sim.clock, each}, {0x258A, 0x49, 1, -1});
  // Requires a minimum number of messages, so the loop cannot pass vacuously.
  ASSERT_GE(messages.size(), 10u);
  for (const std::string& m : messages) {
    SCOPED_TRACE(m);
    ASSERT_FALSE(m.empty());
    // The first line break must be the last character, so there is exactly one and it ends the
    // message.
    EXPECT_EQ(m.find('\n'), m.size() - 1) << "one line, ended by its line break";
    EXPECT_NE(m.front(), ' ');
    // For a one-character message the index falls back to 0.
    EXPECT_NE(m[m.size() > 1 ? m.size() - 2 : 0], ' ') << "no blank before the line break";
  }
}

// GUIDs are written in their standard 8-4-4-4-12 form.
TEST(DiagnosticLines, GuidsInTheStandardForm) {
  EXPECT_EQ(FormatDiagnosticGuid(os::kHidInterfaceClass), "4d1e55b2-f16f-11cf-88cb-001111000030");
  // Data1 is padded to eight hex digits and Data2 and Data3 to four, all in lower case. The first
  // two bytes of the 8-byte array form the fourth group and the other six the fifth: {0, 1, 2, 3,
  // 4, 5, 6, 0xff} gives "0001-0203040506ff".
  EXPECT_EQ(FormatDiagnosticGuid(os::Guid{0x1, 0x2, 0x3, {0, 1, 2, 3, 4, 5, 6, 0xff}}),
            "00000001-0002-0003-0001-0203040506ff");
}

}  // namespace
}  // namespace kb::device
