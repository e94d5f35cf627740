/*
 * Tests the keyboard protocol engine against a simulated machine by comparing the full wire log
 * with golden line lists. The log holds gate waits, pauses and "set"/"get" feature reports. Each
 * test opens the keyboard through the WireTest fixture, which clears the wire, then makes one
 * protocol call. It then checks the wire, the model, the key marks recorded through Marker and the
 * simulated keyboard's own state. Concat and ReadExchange assemble the expected log. Rejected,
 * short and absent transfers are covered, as is a gate held by another thread while a command
 * waits.
 */
#include <gtest/gtest.h>

#include <thread>

#include "wire_fixture.h"

namespace kb::device {
namespace {

using testing::kGate;
using testing::kPause10;
using testing::kPause50;
using testing::WireTest;

// Flattens expected-log fragments in the given order, so a golden wire can be built from a select,
// read exchanges and extra pauses. No parts yields an empty vector.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Builds the key-table read as it appears on the wire: a 50 ms pause, the gate, the "07 FB 01"
// request and a 10 ms pause. Then, for each reply, a 10 ms pause, the gate and a "get" line
// carrying that reply. Four replies give 4 + 3 × 4 = 16 lines.
std::vector<std::string> ReadExchange(const std::vector<std::string>& replies) {
  std::vector<std::string> lines{kPause50, kGate, "set 07 FB 01 00 00 00 00 00", kPause10};
  for (const std::string& reply : replies) {
    lines.insert(lines.end(), {kPause10, kGate, "get " + reply});
  }
  return lines;
}

// The four replies the default simulated keyboard gives after the profile selected with "07 FC
// 01". The factory-restore test expects them twice.
const std::vector<std::string> kDefaultProfile1Replies{
    "07 00 29 3A 3B 3C 3D 00", "07 00 00 00 00 00 00 00", "07 04 16 07 1A 00 00 00",
    "07 00 00 00 00 00 00 00"};

// Parameterised over profile indexes 0 to 3; only 0 to 2 exist.
class SelectProfileTest : public WireTest, public ::testing::WithParamInterface<int> {};

TEST_P(SelectProfileTest, SendsTheProfileNumberThenPauses) {
  OpenKeyboard();
  const int index = GetParam();
  // SelectProfile reports success only for indexes up to 2, so index 3 must return false.
  EXPECT_EQ(protocol.SelectProfile(index), index <= 2);
  if (index <= 2) {
    // The profile byte is the index plus one: index 2 sends "07 FC 03". Here the 50 ms pause
    // follows the report, while lighting writes pause before taking the gate.
    ExpectWire({kGate, "set 07 FC 0" + std::to_string(index + 1) + " 00 00 00 00 00", kPause50});
    EXPECT_EQ(machine.Keyboard().CurrentProfile(), index);
  } else {
    // An empty golden asserts that not even the gate was taken for a rejected index.
    ExpectWire({});
  }
}

INSTANTIATE_TEST_SUITE_P(Indexes, SelectProfileTest, ::testing::Values(0, 1, 2, 3));

// With an out-of-range profile the combined call neither selects nor reads. It also leaves the
// marks untouched: no "-all" is recorded.
TEST_F(WireTest, ProfileIndexAboveTwoReadsNothingEither) {
  OpenKeyboard();
  KeyboardModel model;
  model.profile_index = 3;
  protocol.SelectProfileAndReadTables(model, Marker());
  ExpectWire({});
  EXPECT_TRUE(marks.empty());
}

// Fills profile 1's tables with 12 distinct codes each and sets the stream filler to 0xEE. The
// filler occupies the reply positions that carry no table data. Because none of it may appear in
// the tables or the marks, the parser must skip those positions.
class KeyTableStreamTest : public WireTest {
 protected:
  static os::sim::SimKeyboardConfig Config() {
    os::sim::SimKeyboardConfig config;
    config.stream_filler = 0xEE;
    // Each table has 12 slots, matching the 12-element arrays the model compares against.
    for (std::uint8_t i = 0; i < 12; ++i) {
      config.tables[1].first[i] = static_cast<std::uint8_t>(0x04 + i);
      config.tables[1].second[i] = static_cast<std::uint8_t>(0x10 + i);
    }
    return config;
  }
  KeyTableStreamTest() : WireTest(Config()) {}
};

TEST_F(KeyTableStreamTest, StreamBytesLandInTheirTables) {
  OpenKeyboard();
  KeyboardModel model;
  model.profile_index = 1;
  model.key_tables.first[0] = 0x55;  // cleared before the read
  protocol.SelectProfileAndReadTables(model, Marker());
  // Seven data bytes follow the report id in each reply. The first table spans replies one and
  // two: slot 0 of reply one and slot 6 of reply two are filler, leaving 6 + 6 codes. The second
  // table spans replies three and four: 7 + 5 codes, with two filler bytes at the end.
  ExpectWire(Concat({{kGate, "set 07 FC 02 00 00 00 00 00", kPause50},
                     ReadExchange({"07 EE 04 05 06 07 08 09", "07 0A 0B 0C 0D 0E 0F EE",
                                   "07 10 11 12 13 14 15 16", "07 17 18 19 1A 1B EE EE"})}));
  KeyTables expected;
  for (std::uint8_t i = 0; i < 12; ++i) {
    expected.first[i] = static_cast<std::uint8_t>(0x04 + i);
    expected.second[i] = static_cast<std::uint8_t>(0x10 + i);
  }
  EXPECT_EQ(model.key_tables, expected);
  // The read first clears every mark, then marks each non-zero code in table order: first table 04
  // to 0F, then second table 10 to 1B. That makes 24 "+" marks after "-all".
  std::vector<std::string> expected_marks{"-all"};
  for (int key = 0x04; key <= 0x1B; ++key) {
    // Appended, not "literal" + string: GCC 12 warns falsely (-Wrestrict) at -O3.
    expected_marks.push_back(
        std::string("+").append(os::sim::HexBytes(std::vector<std::uint8_t>{static_cast<std::uint8_t>(key)})));
  }
  EXPECT_EQ(testing::Join(marks), testing::Join(expected_marks));
  EXPECT_EQ(machine.RawGate().WaitCount(), 1u + 2u + 4u);  // open, two sends, four reads
}

// Only the non-zero slots are marked. With two codes in profile 0's first table, the marks are
// exactly "-all", "+29" and "+3A".
TEST_F(WireTest, EmptySlotsAreNotMarked) {
  os::sim::SimKeyTables tables;
  tables.first[0] = 0x29;
  tables.first[1] = 0x3A;
  machine.Keyboard().SetKeyTables(0, tables);
  OpenKeyboard();
  KeyboardModel model;
  protocol.SelectProfileAndReadTables(model, Marker());
  // The traffic itself is not under test here. Both the wire and the keyboard's transfer record
  // must be emptied, because TearDown fails on any leftover.
  machine.Wire().Clear();
  machine.Keyboard().TakeTransfers();
  EXPECT_EQ(testing::Join(marks), "-all\n+29\n+3A\n");
  EXPECT_EQ(model.key_tables.first[0], 0x29);
  EXPECT_EQ(model.key_tables.first[1], 0x3A);
}

// One lighting write: the mode index, the record placed in that mode's slot, and the expected
// payload that follows "set ".
struct LightingCase {
  int mode;
  LightingRecord record;
  std::string wire;
};

// Gives gtest a readable label for each parameter instead of a byte dump.
void PrintTo(const LightingCase& c, std::ostream* os) { *os << "mode " << c.mode << ": " << c.wire; }

class WriteLightingTest : public WireTest, public ::testing::WithParamInterface<LightingCase> {};

TEST_P(WriteLightingTest, SendsTheModesRecord) {
  OpenKeyboard();
  const LightingCase& c = GetParam();
  // Starting from the defaults means only the mode under test differs; WriteLighting sends just
  // table[mode].
  LightingTable table = DefaultLightingTable();
  table[c.mode] = c.record;
  protocol.WriteLighting(c.mode, table);
  // A lighting write pauses before the gate and sends no trailing pause. The keyboard's current
  // mode then follows the mode written.
  ExpectWire({kPause50, kGate, "set " + c.wire});
  EXPECT_EQ(machine.Keyboard().CurrentMode(), c.mode);
}

// Varies only the colour; the other three fields stay 2, 1, 2. For example, mode 0 with Std(3)
// sends "07 F7 00 03 02 01 02 00": the mode byte, then the record's five bytes.
LightingRecord Std(int colour) { return LightingRecord::Standard(colour, 2, 1, 2); }

INSTANTIATE_TEST_SUITE_P(
    Modes, WriteLightingTest,
    ::testing::Values(
        LightingCase{0, Std(3), "07 F7 00 03 02 01 02 00"}, LightingCase{1, Std(7), "07 F7 01 07 02 01 02 00"},
        LightingCase{2, Std(0), "07 F7 02 00 02 01 02 00"}, LightingCase{5, Std(3), "07 F7 05 03 02 01 02 00"},
        LightingCase{6, Std(1), "07 F7 06 01 02 01 02 00"}, LightingCase{7, Std(2), "07 F7 07 02 02 01 02 00"},
        LightingCase{9, LightingRecord::Default(9), "07 F7 09 01 01 03 03 00"},
        // Mode 3's colour row: 1>7, 3>4, 4>1, 6>3, 7>6; 0, 2, 5 stay.
        LightingCase{3, Std(0), "07 F7 03 00 02 01 02 00"}, LightingCase{3, Std(1), "07 F7 03 07 02 01 02 00"},
        LightingCase{3, Std(2), "07 F7 03 02 02 01 02 00"}, LightingCase{3, Std(3), "07 F7 03 04 02 01 02 00"},
        LightingCase{3, Std(4), "07 F7 03 01 02 01 02 00"}, LightingCase{3, Std(5), "07 F7 03 05 02 01 02 00"},
        LightingCase{3, Std(6), "07 F7 03 03 02 01 02 00"}, LightingCase{3, Std(7), "07 F7 03 06 02 01 02 00"},
        // Mode 4: 1>7, 2>4, 3>2, 4>1, 6>3, 7>6; 0 and 5 stay.
        LightingCase{4, Std(0), "07 F7 04 00 02 01 02 00"}, LightingCase{4, Std(1), "07 F7 04 07 02 01 02 00"},
        LightingCase{4, Std(2), "07 F7 04 04 02 01 02 00"}, LightingCase{4, Std(3), "07 F7 04 02 02 01 02 00"},
        LightingCase{4, Std(4), "07 F7 04 01 02 01 02 00"}, LightingCase{4, Std(5), "07 F7 04 05 02 01 02 00"},
        LightingCase{4, Std(6), "07 F7 04 03 02 01 02 00"}, LightingCase{4, Std(7), "07 F7 04 06 02 01 02 00"},
        // Mode 8: a nibble per area, brightness in byte 3.
        LightingCase{8, LightingRecord::Areas({1, 2, 3, 4, 5, 6}, 2), "07 F7 08 12 34 56 02 00"},
        LightingCase{8, LightingRecord::Areas({15, 0, 6, 15, 0, 0}, 3), "07 F7 08 F0 6F 00 03 00"},
        LightingCase{8, LightingRecord::Default(8), "07 F7 08 00 00 00 03 00"}));

TEST(LightingRecordTest, ValuesAreCutToTheirBits) {
  // The colour keeps three bits and the next three values keep two bits each: 9 becomes 1, 7
  // becomes 3, 6 becomes 2 and 5 becomes 1.
  EXPECT_EQ(LightingRecord::Standard(9, 7, 6, 5).bytes, (std::array<std::uint8_t, 5>{1, 3, 2, 1, 0}));
  // Each area keeps four bits: 16 becomes 0 in the high nibble and 31 becomes 0xF in the low
  // nibble. Brightness 4 cut to two bits becomes 0, which leaves byte 3 at zero.
  EXPECT_EQ(LightingRecord::Areas({16, 31, 0, 0, 0, 0}, 4).bytes,
            (std::array<std::uint8_t, 5>{0x0F, 0, 0, 0, 0}));
  const LightingTable defaults = DefaultLightingTable();
  // Checks every mode's default record. Mode 8 differs from the rest, holding only its brightness
  // of 3.
  for (int mode = 0; mode < kLightingModeCount; ++mode) {
    const std::array<std::uint8_t, 5> expected =
        mode == 8 ? std::array<std::uint8_t, 5>{0, 0, 0, 3, 0} : std::array<std::uint8_t, 5>{1, 1, 3, 3, 0};
    EXPECT_EQ(defaults[mode].bytes, expected) << "mode " << mode;
  }
}

TEST_F(WireTest, ModeOutsideTheTableSendsNothing) {
  OpenKeyboard();
  // A mode of -1 or 10 lies outside the table. Neither a gate nor a report may appear for it.
  protocol.WriteLighting(-1, DefaultLightingTable());
  protocol.WriteLighting(10, DefaultLightingTable());
  ExpectWire({});
}

TEST_F(WireTest, FactoryResetAlone) {
  OpenKeyboard();
  protocol.SendFactoryReset();
  // Sent alone, the reset has no pause on either side of the gate.
  ExpectWire({kGate, "set 07 F0 AA 00 00 00 00 00"});
}

// First puts the keyboard into a non-default state (a custom mode 0 record and profile 2), then
// discards that traffic. The restore must therefore visibly undo it.
TEST_F(WireTest, WholeFactoryRestore) {
  OpenKeyboard();
  KeyboardModel model;
  model.profile_index = 2;
  model.lighting[0] = LightingRecord::Standard(5, 2, 0, 0);
  protocol.WriteLighting(0, model.lighting);
  protocol.SelectProfile(2);
  machine.Wire().Clear();
  machine.Keyboard().TakeTransfers();
  protocol.RestoreFactorySettings(model, Marker());
  // The restore adds a 50 ms pause before the reset. It then rewrites mode 0 with its default
  // record, selects profile index 0 and reads the tables. After an 800 ms pause it reads the
  // tables a second time.
  ExpectWire(Concat({{kPause50, kGate, "set 07 F0 AA 00 00 00 00 00"},
                     {kPause50, kGate, "set 07 F7 00 01 01 03 03 00"},
                     {kGate, "set 07 FC 01 00 00 00 00 00", kPause50},
                     ReadExchange(kDefaultProfile1Replies),
                     {"pause 800 ms"},
                     ReadExchange(kDefaultProfile1Replies)}));
  EXPECT_EQ(model.profile_index, 0);
  EXPECT_EQ(model.lighting, DefaultLightingTable());
  EXPECT_EQ(machine.Keyboard().CurrentProfile(), 0);
  // The keyboard's own mode 0 record is back at the default {1, 1, 3, 3, 0}, not only the model's
  // copy.
  EXPECT_EQ(machine.Keyboard().LightingRecord(0), (os::sim::SimKeyboard::Record{1, 1, 3, 3, 0}));
}

// Without an open device the engine still takes every gate and waits every pause, but no set or
// get line appears. The expected log is the select (gate, 50 ms), then the read: 50 ms, gate, 10
// ms, and four rounds of 10 ms and gate. The tables end cleared and only "-all" is marked.
TEST_F(WireTest, NothingOpenSkipsTransfersButKeepsGatesAndPauses) {
  KeyboardModel model;
  model.key_tables.second[3] = 0x2C;
  protocol.SelectProfileAndReadTables(model, Marker());
  ExpectWire(Concat({{kGate, kPause50},
                     {kPause50, kGate, kPause10, kPause10, kGate, kPause10, kGate, kPause10, kGate,
                      kPause10, kGate}}));
  EXPECT_EQ(model.key_tables, KeyTables{});
  EXPECT_EQ(testing::Join(marks), "-all\n");
}

// Unplugged after opening, the keyboard sees no transfers. The stale 0x29 in the model is still
// cleared, and nothing is marked.
TEST_F(WireTest, UnpluggedKeyboardLeavesTheTablesEmpty) {
  OpenKeyboard();
  machine.UnplugKeyboard();
  KeyboardModel model;
  model.key_tables.first[0] = 0x29;
  protocol.SelectProfileAndReadTables(model, Marker());
  machine.Wire().Clear();
  EXPECT_EQ(model.key_tables, KeyTables{});
  EXPECT_EQ(testing::Join(marks), "-all\n");
  EXPECT_TRUE(machine.Keyboard().Transfers().empty());
}

// The table request and the first read are rejected, and each is logged with "(rejected)". The
// engine still performs all four reads, and every reply counts as zeros.
TEST_F(WireTest, RejectedTransfersReadAsZeros) {
  OpenKeyboard();
  KeyboardModel model;
  machine.Keyboard().FailNextTransfers(2);  // the table request and the first read
  protocol.ReadKeyTables(model.key_tables, Marker());
  ExpectWire(Concat({{kPause50, kGate, "set 07 FB 01 00 00 00 00 00 (rejected)", kPause10},
                     {kPause10, kGate, "get 07 00 00 00 00 00 00 00 (rejected)"},
                     {kPause10, kGate, "get 07 00 00 00 00 00 00 00"},
                     {kPause10, kGate, "get 07 00 00 00 00 00 00 00"},
                     {kPause10, kGate, "get 07 00 00 00 00 00 00 00"}}));
  EXPECT_EQ(model.key_tables, KeyTables{});
}

// Each reply carries only its first four bytes, the report id plus three data bytes. Reply one
// yields 29 and 3A, reply three yields 04, 16 and 07, and every other slot stays zero.
TEST_F(WireTest, ShortAnswersLeaveTheRestZero) {
  OpenKeyboard();
  KeyboardModel model;
  machine.Keyboard().SetShortAnswers(4);
  protocol.ReadKeyTables(model.key_tables, Marker());
  ExpectWire(ReadExchange({"07 00 29 3A 00 00 00 00", "07 00 00 00 00 00 00 00",
                           "07 04 16 07 00 00 00 00", "07 00 00 00 00 00 00 00"}));
  EXPECT_EQ(model.key_tables.first, (std::array<std::uint8_t, 12>{0x29, 0x3A}));
  EXPECT_EQ(model.key_tables.second, (std::array<std::uint8_t, 12>{0x04, 0x16, 0x07}));
}

}  // namespace
}  // namespace kb::device

namespace kb::device {
namespace {

// Another process holding the gate keeps the command from reaching the
// keyboard until it lets go.
TEST_F(WireTest, HeldGatePausesTheTransfer) {
  OpenKeyboard();
  machine.RawGate().Hold();
  const std::size_t waits = machine.RawGate().WaitCount();
  // The command runs on its own thread because it blocks at the held gate. The loop below yields
  // until WaitCount rises, which shows the thread has reached the gate.
  std::thread command([this] { protocol.SelectProfile(1); });
  while (machine.RawGate().WaitCount() == waits) std::this_thread::yield();
  // While the gate is held nothing has reached the keyboard. Releasing it lets the select through,
  // and joining before ExpectWire makes the log complete; it also stops the thread outliving the
  // captured fixture.
  EXPECT_TRUE(machine.Keyboard().Transfers().empty());
  machine.RawGate().Release();
  command.join();
  ExpectWire({kGate, "set 07 FC 02 00 00 00 00 00", kPause50});
}

}  // namespace
}  // namespace kb::device
