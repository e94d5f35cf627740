// The HID layer on the machine's own HID interfaces. Wine always presents
// two (a mouse and a keyboard of vendor 0x845e); on real Windows the
// machine's own devices stand in for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/hid_device.h"
#include "device/hid_path.h"
#include "platform/os/platform_hid.h"
#include "platform/os/platform_hid_errors.h"
#include "platform/os/windows/win_hid_system.h"

namespace kb::os::win {
namespace {

constexpr std::uint16_t kWineVendor = 0x845E;

std::vector<HidInterfaceEntry> Interfaces() {
  WinHidSystem system;
  auto entries = system.EnumerateInterfaces();
  EXPECT_TRUE(entries.has_value());
  return entries.value_or(std::vector<HidInterfaceEntry>{});
}

TEST(WinHidSystem, EnumerationGivesPathsWithAttributesAndCaps) {
  const auto entries = Interfaces();
  ASSERT_FALSE(entries.empty());
  WinHidSystem system;
  std::vector<std::uint16_t> wine_products;
  for (const HidInterfaceEntry& entry : entries) {
    SCOPED_TRACE(entry.path);
    ASSERT_TRUE(entry.detail_ok);
    EXPECT_EQ(entry.interface_class, kHidInterfaceClass);
    EXPECT_TRUE(entry.path.starts_with(R"(\\?\)"));
    HidOpenResult opened = system.Open(entry.path, HidOpenMode::kOverlapped);
    ASSERT_NE(opened.handle, nullptr) << "error " << opened.error;
    const auto attributes = opened.handle->Attributes();
    ASSERT_TRUE(attributes.has_value());
    const auto caps = opened.handle->Caps();
    ASSERT_TRUE(caps.has_value());
    EXPECT_EQ(caps->status, kHidCapsSuccess);
    if (attributes->vendor_id == kWineVendor) {
      wine_products.push_back(attributes->product_id);
      // Generic desktop: the mouse (usage 2) and the keyboard (usage 6).
      EXPECT_EQ(caps->usage_page, 0x01);
      EXPECT_EQ(caps->usage, attributes->product_id == 1 ? 0x02 : 0x06);
      // The path says what the attributes say.
      const auto parsed = device::ParseHidDevicePath(entry.path);
      if (parsed) {
        EXPECT_EQ(parsed->vendor_id, attributes->vendor_id);
        EXPECT_EQ(parsed->product_id, attributes->product_id);
      }
    }
  }
  std::sort(wine_products.begin(), wine_products.end());
  if (!wine_products.empty()) {
    EXPECT_EQ(wine_products, (std::vector<std::uint16_t>{1, 2}));
  }
}

TEST(WinHidSystem, SynchronousOpenOfTheSameInterfacesWorks) {
  WinHidSystem system;
  for (const HidInterfaceEntry& entry : Interfaces()) {
    HidOpenResult opened = system.Open(entry.path, HidOpenMode::kSynchronous);
    EXPECT_NE(opened.handle, nullptr) << entry.path << " error " << opened.error;
  }
}

TEST(WinHidSystem, OpeningAMissingPathGivesTheSystemError) {
  WinHidSystem system;
  const HidOpenResult opened =
      system.Open(R"(\\?\hid#vid_258a&pid_0049&mi_01&col02#0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030})",
                  HidOpenMode::kOverlapped);
  EXPECT_EQ(opened.handle, nullptr);
  EXPECT_NE(opened.error, 0u);
  const std::string explained = ExplainHidOpenFailure("the keyboard", opened.error);
  EXPECT_NE(explained.find("the keyboard"), std::string::npos) << explained;
  EXPECT_EQ(system.Open(std::string("a\0b", 3), HidOpenMode::kOverlapped).handle, nullptr);
}

TEST(WinHidSystem, TheKeyboardSearchPicksNoneOfTheOtherDevices) {
  std::string log;
  device::DeviceServices services{PlatformHidSystem(), PlatformNamedGate(), SystemClock(),
                                  [&](std::string_view text) { log += text; }};
  // The shipped settings' keyboard: vendor 0x258a, product 0x0049,
  // interface 1, collection 2.
  const auto found = device::FindHidInterface(services, {0x258A, 0x0049, 1, 2});
  EXPECT_FALSE(found.has_value());
  // Each interface was walked.
  std::size_t walked = 0;
  for (std::size_t at = log.find("enum interface:"); at != std::string::npos;
       at = log.find("enum interface:", at + 1)) {
    ++walked;
  }
  EXPECT_EQ(walked, Interfaces().size()) << log;
}

// Wine's interface list is a stub whose size query fails; the list itself
// must then never be asked for (it ends the process there). Real Windows
// gives the list.
TEST(WinHidSystem, InterfaceListFailsAtItsSizeOrGivesPaths) {
  WinHidSystem system;
  const HidPathList list = system.ListInterfacePaths();
  if (list.error != 0) {
    EXPECT_EQ(list.failed_stage, HidPathListStage::kSize);
    EXPECT_TRUE(list.paths.empty());
  } else {
    EXPECT_EQ(list.paths.size(), Interfaces().size());
  }
  std::string log;
  EXPECT_EQ(device::OpenVirtualHidDevice(system, [&](std::string_view text) { log += text; }), nullptr);
  EXPECT_FALSE(log.empty());
}

TEST(MutexGate, PassesAFreeGate) {
  EXPECT_TRUE(PlatformNamedGate().WaitAndRelease("kbtest-free-gate"));
  EXPECT_FALSE(PlatformNamedGate().WaitAndRelease(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace kb::os::win
