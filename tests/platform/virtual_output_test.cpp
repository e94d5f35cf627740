// The decoder of output report 5 that the simulated device and the Windows
// user-mode keyboard share: what each report changes, what it refuses, and
// the releases of everything held.
#include "platform/os/virtual_output.h"

#include <gtest/gtest.h>

#include <array>

namespace kb::os {
namespace {

using Kind = VirtualChange::Kind;
using Report = std::array<std::uint8_t, VirtualOutputDecoder::kReportSize>;

// Builds a full-size report with every byte zero except three kinds. Byte 0 is the report id 5 and
// byte 1 is the payload id. Each pair puts its value at payload offset `at`, which is index 2 +
// at. For example, Out(1, {{1, 0x10}}) sets r[3] = 0x10.
Report Out(std::uint8_t id, std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
  Report r{};
  r[0] = 5;
  r[1] = id;
  for (auto [at, value] : bytes) r[static_cast<std::size_t>(2 + at)] = value;
  return r;
}

TEST(VirtualOutputDecoder, ReportsTheChangesOfEachReportInOrder) {
  VirtualOutputDecoder decoder;
  std::vector<VirtualChange> changes;
  // Keyboard: A (bit 4 of bitmap byte 0) and left shift (0xE1) down.
  ASSERT_TRUE(decoder.Apply(Out(1, {{1, 0x10}, {1 + (0xE1 >> 3), 0x02}}), changes));
  // Left shift sits at payload offset 1 + (0xE1 >> 3) = 29, bit 0xE1 & 7 = 1, so 0x02. This report
  // repeats only the shift byte, so A (usage 0x04) comes out released. Shift is still set, so it
  // adds no entry: each report is a whole state, compared with the one before.
  ASSERT_TRUE(decoder.Apply(Out(1, {{1 + (0xE1 >> 3), 0x02}}), changes));  // A up
  // Payload byte 0 is the button bitmap, where 0x05 sets buttons 0 and 2. Byte 1 is the first axis
  // and is read back through MouseAxes; axes add no entries to the change list.
  ASSERT_TRUE(decoder.Apply(Out(2, {{0, 0x05}, {1, 0x30}}), changes));      // buttons 0 and 2, X byte
  ASSERT_TRUE(decoder.Apply(Out(3, {{0, 0xE9}}), changes));
  // A consumer report holds one usage. The new 0xEA therefore first releases 0xE9, then presses
  // 0xEA, in that order in the list.
  ASSERT_TRUE(decoder.Apply(Out(3, {{0, 0xEA}}), changes));  // one value replaces the other
  ASSERT_TRUE(decoder.Apply(Out(4, {{0, 0x82}}), changes));
  // Apply appends to the caller's vector, so the entries of all six reports gather here in order.
  EXPECT_EQ(changes, (std::vector<VirtualChange>{{Kind::kKey, 0x04, true},
                                                 {Kind::kKey, 0xE1, true},
                                                 {Kind::kKey, 0x04, false},
                                                 {Kind::kMouseButton, 0, true},
                                                 {Kind::kMouseButton, 2, true},
                                                 {Kind::kConsumer, 0xE9, true},
                                                 {Kind::kConsumer, 0xE9, false},
                                                 {Kind::kConsumer, 0xEA, true},
                                                 {Kind::kSystem, 0x82, true}}));
  EXPECT_EQ(decoder.MouseAxes(), (std::array<std::uint8_t, 3>{0x30, 0, 0}));

  // ReleaseAll names only what is still held, grouped as keys, buttons, consumer, then system. A
  // is absent because it was already up.
  EXPECT_EQ(decoder.ReleaseAll(), (std::vector<VirtualChange>{{Kind::kKey, 0xE1, false},
                                                              {Kind::kMouseButton, 0, false},
                                                              {Kind::kMouseButton, 2, false},
                                                              {Kind::kConsumer, 0xEA, false},
                                                              {Kind::kSystem, 0x82, false}}));
  EXPECT_TRUE(decoder.NothingDown());
  EXPECT_EQ(decoder.MouseAxes(), (std::array<std::uint8_t, 3>{0x30, 0, 0}));  // no movement to undo
  // After one ReleaseAll nothing is held, so a second one has nothing to release.
  EXPECT_TRUE(decoder.ReleaseAll().empty());
}

// Apply refuses four cases: report id 6, payload id 0, payload id 5, and a span of 63 bytes, one
// short of kReportSize.
TEST(VirtualOutputDecoder, RefusesAnythingButReport5CarryingReports1To4) {
  VirtualOutputDecoder decoder;
  std::vector<VirtualChange> changes;
  Report wrong_id = Out(1, {{1, 0x10}});
  wrong_id[0] = 6;
  const Report no_payload_id = Out(0, {{1, 0x10}});
  const Report unknown_payload = Out(5, {{1, 0x10}});
  const Report good = Out(1, {{1, 0x10}});
  EXPECT_FALSE(decoder.Apply(wrong_id, changes));
  EXPECT_FALSE(decoder.Apply(no_payload_id, changes));
  EXPECT_FALSE(decoder.Apply(unknown_payload, changes));
  EXPECT_FALSE(decoder.Apply(std::span<const std::uint8_t>(good.data(), 63), changes));
  // Refused reports append nothing and change no held state.
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(decoder.NothingDown());
}

}  // namespace
}  // namespace kb::os
