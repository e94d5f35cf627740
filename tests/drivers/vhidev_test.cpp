/*
 * Checks VHidev, which turns key changes into 64-byte output reports written to a simulated
 * virtual keyboard. Each fixture plugs a SimVirtualKeyboard into a SimHidSystem. Attach then opens
 * its control path synchronously and gives the handle to vhidev, so tests can first exercise a
 * VHidev with no handle. Golden cases compare the written reports page by page as hex dumps. Other
 * tests cover releasing everything, the raw write layout, the observer, reopening a device that
 * vanished, concurrent writers, and the process-wide instance during exit.
 */
#include "drivers/vhidev.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "platform/os/sim/sim_virtual_keyboard.h"

namespace kb {
namespace {

using os::sim::SimHidSystem;
using os::sim::SimVirtualKeyboard;
using Report = SimVirtualKeyboard::Report;

// A 64-byte output report: byte 0 is 5, then the given bytes by position.
Report Out(std::map<int, std::uint8_t> bytes) {
  Report r{};
  r[0] = 5;
  // Each map key indexes the report directly, so positions must lie within its 64 bytes. Byte 0 is
  // set first, so a case could still overwrite it.
  for (auto [at, value] : bytes) r[static_cast<std::size_t>(at)] = value;
  return r;
}

// Reports as hex lines, so a mismatch shows as a readable diff.
std::string Dump(const std::vector<Report>& reports) {
  std::string text;
  for (const Report& r : reports) {
    for (std::uint8_t b : r) {
      char hex[4];
      // The 4-byte buffer fits two hex digits, a space and the terminator. One line per report
      // makes a failed comparison point at the report that differs.
      std::snprintf(hex, sizeof hex, "%02X ", b);
      text += hex;
    }
    text += "\n";
  }
  return text;
}

struct Press {
  std::uint16_t page, usage;
  bool pressed;
  // result is the value SendKey should return: 1 when a report was written, 0 when none was.
  int result;
};

struct Case {
  const char* what;
  std::vector<Press> presses;
  std::vector<Report> written;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }


class VHidevTest : public ::testing::Test {
 protected:
  VHidevTest() {
    // The keyboard is plugged in but not opened here, so a test that skips Attach sees a VHidev
    // without a handle.
    SimVirtualKeyboard::PlugInto(system, device);
  }
  void Attach() {
    vhidev.SetHandle(system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle);
  }
  SimHidSystem system;
  std::shared_ptr<SimVirtualKeyboard> device = std::make_shared<SimVirtualKeyboard>();
  VHidev vhidev;
};

class SendKeyReports : public VHidevTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SendKeyReports, WritesGoldenReports) {
  Attach();
  for (const Press& p : GetParam().presses) {
    EXPECT_EQ(vhidev.SendKey(p.page, p.usage, p.pressed), p.result)
        << std::hex << p.page << "/" << p.usage;
  }
  // RejectedCount checks that the device accepted every report that was written.
  EXPECT_EQ(Dump(device->Reports()), Dump(GetParam().written));
  EXPECT_EQ(device->RejectedCount(), 0u);
}

// Byte 1 picks the report: 1 keyboard, 2 mouse, 3 consumer, 4 system control. Keyboard usage u
// sets bit u%8 of byte 3+u/8. For example, A (0x04) gives 0x10 at byte 3, and shift (0xE1 = 225)
// gives bit 1 of byte 31, which is 0x02. 0x104 keeps its low byte and lands on A's bit. Mouse
// button 9 leaves the report unchanged but still returns 1.
INSTANTIATE_TEST_SUITE_P(
    Pages, SendKeyReports,
    ::testing::Values(
        Case{"keyboard A", {{0x07, 0x04, true, 1}, {0x07, 0x04, false, 1}},
             {Out({{1, 1}, {3, 0x10}}), Out({{1, 1}})}},
        Case{"shift then A", {{0x07, 0xE1, true, 1}, {0x07, 0x04, true, 1}, {0x07, 0xE1, false, 1}},
             {Out({{1, 1}, {31, 0x02}}), Out({{1, 1}, {3, 0x10}, {31, 0x02}}), Out({{1, 1}, {3, 0x10}})}},
        Case{"keyboard usage above 0xFF keeps its low byte", {{0x07, 0x104, true, 1}},
             {Out({{1, 1}, {3, 0x10}})}},
        Case{"consumer", {{0x0C, 0xE9, true, 1}, {0x0C, 0xE9, false, 1}, {0x0C, 0x1A2, true, 1}},
             {Out({{1, 3}, {2, 0xE9}}), Out({{1, 3}}), Out({{1, 3}, {2, 0xA2}, {3, 0x01}})}},
        Case{"system control", {{0x01, 0x82, true, 1}, {0x01, 0x82, false, 1}},
             {Out({{1, 4}, {2, 0x82}}), Out({{1, 4}})}},
        Case{"mouse buttons", {{0x05, 1, true, 1}, {0x05, 9, true, 1}, {0x05, 1, false, 1}},
             {Out({{1, 2}, {2, 0x02}}), Out({{1, 2}, {2, 0x02}}), Out({{1, 2}})}},
        Case{"mouse axes keep their usage byte", {{0x01, 0x30, true, 1}, {0x01, 0x38, false, 1}, {0x05, 0, true, 1}},
             {Out({{1, 2}, {3, 0x30}}), Out({{1, 2}, {3, 0x30}, {5, 0x38}}),
              Out({{1, 2}, {2, 0x01}, {3, 0x30}, {5, 0x38}})}},
        Case{"unsupported usages write nothing",
             {{0x01, 0x02, true, 0}, {0x09, 0x01, true, 0}, {0x08, 0x01, true, 0}}, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(VHidevTest, ReleaseAllWritesTheFourReportsInOrder) {
  Attach();
  vhidev.SendKey(0x07, 0x04, true);
  vhidev.SendKey(0x0C, 0xE9, true);
  vhidev.ReleaseAll();
  auto reports = device->Reports();
  // The first two reports come from the presses. What follows is ReleaseAll's empty report for
  // each id from 1 to 4, in order.
  reports.erase(reports.begin(), reports.begin() + 2);
  EXPECT_EQ(Dump(reports), Dump({Out({{1, 1}}), Out({{1, 2}}), Out({{1, 3}}), Out({{1, 4}})}));
  EXPECT_TRUE(device->NothingDown());
}

TEST_F(VHidevTest, WriteReportLayout) {
  Attach();
  std::vector<std::uint8_t> payload(70);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i + 1);
  // The id, 3, goes to byte 1 and the payload starts at byte 2. Of the 70 payload bytes only 62
  // fit, so byte 63 holds payload[61], which is 62.
  EXPECT_TRUE(vhidev.WriteReport(payload.data(), payload.size(), 3));
  // With id 0, payload[i] sits at byte i+1, so 63 payload bytes fit from byte 1 on.
  const auto out = MakeVirtualOutput(payload.data(), payload.size(), 0);
  Report expected0{};
  expected0[0] = 5;
  for (int i = 1; i < 64; ++i) expected0[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Dump({Report(out)}), Dump({expected0}));
  const Report written = device->Reports().at(0);
  EXPECT_EQ(written[1], 3);
  EXPECT_EQ(written[2], 1);
  EXPECT_EQ(written[63], 62);  // 62 payload bytes fit after the id
}

TEST_F(VHidevTest, WithoutHandleWritesFailButSlotsKeepTheirState) {
  // The write fails without a handle, but VHidev still records 0x04 as down. The first report
  // after Attach therefore carries both 0x04 and 0x05.
  EXPECT_EQ(vhidev.SendKey(0x07, 0x04, true), 0);
  EXPECT_FALSE(vhidev.WriteReport(nullptr, 0, 1));
  Attach();
  EXPECT_EQ(vhidev.SendKey(0x07, 0x05, true), 1);
  EXPECT_EQ(device->KeysDown(), (std::vector<std::uint16_t>{0x04, 0x05}));
}

// The observer sees exactly the reports the device took, in their order.
TEST_F(VHidevTest, TheObserverSeesEachReportTheDeviceTook) {
  std::vector<SimVirtualKeyboard::Report> seen;
  vhidev.SetObserver([&](std::span<const std::uint8_t> report) {
    SimVirtualKeyboard::Report copy{};
    // The span is copied into a fixed Report so it can be compared with the device's own record.
    std::copy(report.begin(), report.end(), copy.begin());
    seen.push_back(copy);
  });
  EXPECT_EQ(vhidev.SendKey(0x07, 0x04, true), 0);  // no device yet: nothing seen
  Attach();
  EXPECT_EQ(vhidev.SendKey(0x07, 0x05, true), 1);
  EXPECT_EQ(vhidev.SendKey(0x0C, 0xE9, true), 1);
  // Once the device refuses writes, SendKey returns 0 and the observer is not called. seen then
  // matches the two reports the device accepted.
  device->SetWritesFail(true);
  EXPECT_EQ(vhidev.SendKey(0x0C, 0xE9, false), 0);
  EXPECT_EQ(Dump(seen), Dump(device->Reports()));
  EXPECT_EQ(seen.size(), 2u);
}

// The virtual device made anew (its service restarted) is found again by
// the write that finds the old one gone; while none is there, writes fail.
TEST_F(VHidevTest, AWriteThatFindsTheDeviceGoneReopensIt) {
  int reopens = 0;
  // The callback counts each time VHidev asks for a new handle, and each time it opens whatever
  // device is plugged in at that moment.
  vhidev.SetReopen([&] {
    ++reopens;
    return system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle;
  });
  Attach();
  EXPECT_EQ(vhidev.SendKey(0x07, 0x04, true), 1);
  EXPECT_EQ(reopens, 0);
  SimVirtualKeyboard::UnplugFrom(system);
  // The write finds the device gone and reopens once. With nothing plugged in it gets no usable
  // handle and returns 0.
  EXPECT_EQ(vhidev.SendKey(0x07, 0x04, false), 0);
  EXPECT_EQ(reopens, 1);
  auto remade = std::make_shared<SimVirtualKeyboard>();
  SimVirtualKeyboard::PlugInto(system, remade);
  // This write reopens again and reaches the new device. The handle then holds, so the count stops
  // at 2.
  EXPECT_EQ(vhidev.SendKey(0x07, 0x05, true), 1);
  EXPECT_EQ(vhidev.SendKey(0x07, 0x05, false), 1);
  EXPECT_EQ(reopens, 2);
  // The new device's first report holds only 0x05 (0x20 at byte 3), because the release of 0x04
  // that found no device was still applied to the key state.
  EXPECT_EQ(Dump(remade->Reports()), Dump({Out({{1, 1}, {3, 0x20}}), Out({{1, 1}})}));
  EXPECT_EQ(device->Reports().size(), 1u);
}

TEST_F(VHidevTest, ConcurrentWritersNeverLoseAChange) {
  Attach();
  // The two typists use separate usage ranges and each ends holding its first four keys. The eight
  // keys expected below are all down only if neither thread's update overwrote the other's.
  auto typist = [&](std::uint16_t first) {
    for (int round = 0; round < 200; ++round) {
      for (std::uint16_t u = first; u < first + 8; ++u) vhidev.SendKey(0x07, u, true);
      for (std::uint16_t u = first; u < first + 8; ++u) vhidev.SendKey(0x07, u, false);
    }
    for (std::uint16_t u = first; u < first + 4; ++u) vhidev.SendKey(0x07, u, true);
  };
  std::thread a(typist, 0x04), b(typist, 0x20);
  a.join();
  b.join();
  EXPECT_EQ(device->KeysDown(),
            (std::vector<std::uint16_t>{0x04, 0x05, 0x06, 0x07, 0x20, 0x21, 0x22, 0x23}));
}

// A thread that still types while the process exits must find the
// process-wide virtual keyboard whole: it is never destroyed. The exit
// handler is registered before the instance exists, so it runs after
// anything the instance registered for exit.
TEST(VHidevDeathTest, ProcessWideInstanceOutlivesExit) {
  // The threadsafe style starts the child by re-running the test binary for this test alone,
  // rather than forking this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit(4) starts exit processing. The handler leaves through _Exit with 0 only if SendKey
  // still writes, so a 3 or a 4 means the instance failed or the handler never ran.
  EXPECT_EXIT(
      {
        auto* system = new SimHidSystem;  // kept to the end, like the real machine's
        SimVirtualKeyboard::PlugInto(*system, std::make_shared<SimVirtualKeyboard>());
        auto handle = system->Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle;
        std::atexit([] { std::_Exit(GetVHidev().SendKey(0x07, 0x04, true) == 1 ? 0 : 3); });
        GetVHidev().SetHandle(std::move(handle));
        std::exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kb
