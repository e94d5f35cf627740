// The virtual keyboard on Linux as the engine finds and uses it: the
// companion service's socket in place of the device's hidraw node, checked
// as the connection joins and closed when its user may no longer type.
#include "platform/os/linux/keyd_virtual_hid.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "device/hid_device.h"
#include "platform/os/linux/hidraw_path.h"
#include "in_process_service.h"

namespace kb::keyd::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The machine's hidraw interfaces: the keyboard's and, as the kernel lists
// it, the virtual keyboard's own node (which its user may not open).
class HidrawInterfaces final : public os::HidSystem {
 public:
  std::optional<std::vector<os::HidInterfaceEntry>> EnumerateInterfaces() override {
    std::vector<os::HidInterfaceEntry> entries;
    for (const std::string& path : paths) entries.push_back({path, os::kHidInterfaceClass, 0, true});
    return entries;
  }
  os::HidPathList ListInterfacePaths() override { return {0, os::HidPathListStage::kList, paths}; }
  os::HidOpenResult Open(std::string_view path, os::HidOpenMode) override {
    opened.emplace_back(path);
    return {nullptr, EACCES};
  }

  std::vector<std::string> paths = {*os::linux_hid::BuildHidrawPath({0x258A, 0x0049, 1, -1, "hidraw1"}),
                                    *os::linux_hid::BuildHidrawPath({0xDEED, 0xFEED, -1, 2, "hidraw9"})};
  std::vector<std::string> opened;
};

// Key A down, as the engine writes it: report 5 carrying keyboard report 1.
Bytes KeyADown() {
  Bytes report(64, 0);
  report[0] = 5;
  report[1] = 1;
  report[3] = 0x10;  // usage 4 in the bitmap after the constant byte
  return report;
}

class KeydVirtualHidTest : public ::testing::Test {
 protected:
  std::unique_ptr<os::HidHandle> Find() {
    return device::OpenVirtualHidDevice(system, [this](std::string_view line) { log += line; });
  }

  InProcessService service;
  HidrawInterfaces hidraw;
  os::KeydHidSystem system{hidraw, [this] { return service.SocketPath(); }};
  std::string log;
};

TEST_F(KeydVirtualHidTest, TheSearchFindsTheSocketInPlaceOfTheNode) {
  const auto listed = system.ListInterfacePaths().paths;
  EXPECT_EQ(listed, (std::vector<std::string>{hidraw.paths[0], os::kKeydVirtualKeyboardPath}));
  EXPECT_EQ(system.EnumerateInterfaces()->size(), 2u) << "the keyboard search sees the machine unchanged";
  auto handle = Find();
  ASSERT_TRUE(handle) << log;
  EXPECT_EQ(hidraw.opened, (std::vector<std::string>{hidraw.paths[0]})) << "the node was tried";
}

TEST_F(KeydVirtualHidTest, AnOutputReportIsTypedByTheService) {
  auto handle = Find();
  ASSERT_TRUE(handle) << log;
  EXPECT_TRUE(handle->WriteOutput(KeyADown()));
  EXPECT_EQ(service.Typed(), (std::vector<Bytes>{KeyADown()}));
  // A report the virtual keyboard cannot type says so.
  EXPECT_FALSE(handle->WriteOutput(Bytes{6, 1, 0}));
  EXPECT_EQ(service.Typed().size(), 1u);
}

TEST_F(KeydVirtualHidTest, ARefusedUserFindsNoVirtualKeyboard) {
  service.Policy().Set([](const PeerCredentials&) { return false; });
  EXPECT_FALSE(Find());
  const auto opened = system.Open(os::kKeydVirtualKeyboardPath, os::HidOpenMode::kSynchronous);
  EXPECT_EQ(opened.error, static_cast<std::uint32_t>(EACCES));
}

TEST_F(KeydVirtualHidTest, AUserWhoLeftTheSeatTypesNothingMore) {
  auto handle = Find();
  ASSERT_TRUE(handle) << log;
  ASSERT_TRUE(handle->WriteOutput(KeyADown()));
  service.Policy().Set([](const PeerCredentials&) { return false; });
  service.OnLoop([&] {
    service.Server().Recheck();
    return 0;
  });
  EXPECT_FALSE(handle->WriteOutput(KeyADown()));
  EXPECT_FALSE(handle->WriteOutput(KeyADown()));
  EXPECT_EQ(service.Typed().size(), 1u);
  // The user's last connection went: the service let go of what it typed.
  EXPECT_EQ(service.FilterReleasedCount(), 1);
}

TEST(KeydVirtualHid, WithoutTheServiceTheSearchFindsNothing) {
  HidrawInterfaces hidraw;
  os::KeydHidSystem system(hidraw, [] { return std::string("/nonexistent/keyd.sock"); });
  std::string log;
  EXPECT_FALSE(device::OpenVirtualHidDevice(system, [&](std::string_view line) { log += line; }));
  EXPECT_EQ(system.Open(os::kKeydVirtualKeyboardPath, os::HidOpenMode::kSynchronous).error,
            static_cast<std::uint32_t>(ENOENT));
}

}  // namespace
}  // namespace kb::keyd::testing
