/*
 * Tests the press command of kbctl. ParseSequence turns a text of +code, -code and pause tokens
 * into steps. The PressCommand fixture gives each test its own temporary folder, where a test
 * writes record.xml and runs press, mostly with --simulated --json. The JSON output lists events
 * with a source, a name, a pressed flag and whether each reached the system, plus a "settled" flag
 * checked after playback.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli.h"
#include "platform/os/platform_drivers.h"
#include "press_session.h"

namespace kbctl {
namespace {

// Worked example: " +0x70004 50  -0x70004 0x10" yields four steps. They are a press of 0x70004, a
// pause of 50, a release, and a pause of 0x10, which is 16 ms; extra spaces are skipped.
TEST(PressSequence, ParsesPressesReleasesAndPauses) {
  std::string error;
  const auto steps = ParseSequence(" +0x70004 50  -0x70004 0x10", error);
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 4u);
  EXPECT_EQ((*steps)[0].kind, PressStep::Kind::kPress);
  EXPECT_EQ((*steps)[0].code, 0x70004u);
  EXPECT_EQ((*steps)[1].pause_ms, 50u);
  EXPECT_EQ((*steps)[2].kind, PressStep::Kind::kRelease);
  EXPECT_EQ((*steps)[3].pause_ms, 16u);
  // Every one of these must fail and leave a message in error. An empty text fails too, not only
  // malformed or out-of-range tokens.
  for (const char* bad : {"", "+", "+A", "*0x70004", "+0x1000004", "70000000"}) {
    EXPECT_FALSE(ParseSequence(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

class PressCommand : public ::testing::Test {
 protected:
  // The folder name joins the random seed and the test's name, so tests do not share or clobber
  // each other's record.xml. The destructor deletes the folder.
  PressCommand() {
    dir = std::filesystem::temp_directory_path() /
          ("kbctl_press_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~PressCommand() override { std::filesystem::remove_all(dir); }
  // Each call gets a new empty input stream. Out and err keep growing across calls, so
  // QuickTogglePressesAlwaysEndStopped empties out before each round.
  int Run(std::vector<std::string> args) {
    std::istringstream in;
    return kbctl::Run(args, out, err, in, dir);
  }
  std::filesystem::path dir;
  std::ostringstream out, err;
};

TEST_F(PressCommand, DirectKeyTypesTheMediaKeyWhileHeld) {
  // play="1" is the DirectKey mode, as the records listing labels it elsewhere. Holding the key
  // must type the item's media key.
  std::ofstream(dir / "record.xml") << R"(<?xml version="1.0"?>
<record code="70011" play="1" type="2" repeat="1" name="N" group="Volume Up">
	<item code="c00e9" state="1" delay="0" name="Volume Up" />
</record>
)";
  ASSERT_EQ(Run({"--simulated", "--json", "press", "0x70011", "--hold", "1"}), kExitOk) << err.str();
  const auto j = nlohmann::json::parse(out.str());
  // Each source in its own order: how the two interleave depends on the
  // scheduler.
  std::vector<std::string> keys, typed;
  // Events are sorted by source only. A "kept" suffix marks one whose reached_system is present
  // and false.
  for (const auto& e : j["events"]) {
    const std::string line = e["name"].get<std::string>() + " " + (e["pressed"].get<bool>() ? "down" : "up") +
                             (e.contains("reached_system") && !e["reached_system"].get<bool>() ? " kept" : "");
    (e["source"] == "key" ? keys : typed).push_back(line);
  }
  // The assigned key's own press and release are held back from the system, while the typed media
  // key goes through.
  EXPECT_EQ(keys, (std::vector<std::string>{"N down kept", "N up kept"}));
  EXPECT_EQ(typed, (std::vector<std::string>{"Volume Up down", "Volume Up up"}));
  EXPECT_TRUE(j["settled"].get<bool>());
}

// Quick presses of a Toggle key: a stop often comes before the worker's
// first pass. Four presses are start, stop, start, stop, however the
// threads run: the key must never be left taken for playing.
TEST_F(PressCommand, QuickTogglePressesAlwaysEndStopped) {
  // play="4" is the mode the comment above calls Toggle. Each round below sends four quick taps of
  // the assigned key.
  std::ofstream(dir / "record.xml") << R"(<?xml version="1.0"?>
<record code="70010" play="4" type="0" repeat="1" name="M" group="tap A">
	<item code="70004" state="1" delay="5" name="A" />
	<item code="70004" state="0" delay="5" name="A" />
</record>
)";
  const std::string tap = "+0x70010 -0x70010 ";
  // Eight rounds give the threads more chances to interleave differently. A single pass would
  // rarely hit the racy order.
  for (int round = 0; round < 8; ++round) {
    out.str("");
    ASSERT_EQ(Run({"--simulated", "--json", "press", "--seq", tap + tap + tap + tap}), kExitOk) << err.str();
    const auto j = nlohmann::json::parse(out.str());
    // "settled" must be true after every round, meaning playback ended stopped after the fourth
    // tap.
    ASSERT_TRUE(j["settled"].get<bool>()) << "round " << round << ": the fourth press did not stop playback";
  }
}

// With no record.xml, the missing-file warning goes to err. Nothing is typed and no event is kept
// back.
TEST_F(PressCommand, UnassignedKeysReachTheSystemAndNothingIsTyped) {
  ASSERT_EQ(Run({"--simulated", "press", "--seq", "+0x70004 -0x70004"}), kExitOk);
  EXPECT_NE(err.str().find("no such file"), std::string::npos);
  EXPECT_EQ(out.str().find("typed"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("kept"), std::string::npos) << out.str();
}

TEST_F(PressCommand, Failures) {
  // Where the platform can type as the keyboard (Windows), press runs on the
  // machine: platform_winhook_test tries it, alone, since it types.
  if (kb::os::PlatformKeyboardStandIn() == nullptr) {
    EXPECT_EQ(Run({"press", "0x70004"}), kExitFailed);
  }
  // Press needs either one key or --seq, never both and never neither.
  EXPECT_EQ(Run({"--simulated", "press"}), kExitUsage);
  EXPECT_EQ(Run({"--simulated", "press", "0x70004", "--seq", "+0x70004"}), kExitUsage);
  // An unreadable record.xml is a failure that names the file, unlike a missing one, which only
  // warns.
  std::ofstream(dir / "record.xml") << "<record";
  EXPECT_EQ(Run({"--simulated", "press", "0x70004"}), kExitFailed);
  EXPECT_NE(err.str().find("record.xml"), std::string::npos);
}

}  // namespace
}  // namespace kbctl
