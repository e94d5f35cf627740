/*
 * Tests kbctl's device commands through RunKbctl, which runs the command line with fresh streams
 * and a chosen data folder, by default the shipped one. With --simulated, the output ends in a
 * transcript of every report sent and received, so tests can match exact bytes. Without it, the
 * same commands must fail to find the keyboard. Other tests cover usage errors, the confirmation
 * prompt before a factory reset, and help text checked against the window's layout file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <pugixml.hpp>
#include <ranges>
#include <sstream>

#include "cli.h"

namespace kbctl {
namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// The input string answers any prompt the command asks. Return values are copied out of the
// streams so each call stands alone.
Outcome RunKbctl(std::vector<std::string> args, const std::string& input = "",
                 std::filesystem::path dir = KB_SHIPPED_DATA) {
  std::ostringstream out, err;
  std::istringstream in(input);
  const int code = Run(args, out, err, in, dir);
  return {code, out.str(), err.str()};
}

// The transcript is matched whole, so any change in the order or number of gate, set, get or pause
// lines fails this test.
TEST(KbctlDeviceCommands, SimulatedProfileShowsTablesAndWire) {
  Outcome r = RunKbctl({"--simulated", "profile", "1"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out,
            "profile 1 selected\n"
            "first table: 29 (Escape) 3a (F1) 3b (F2) 3c (F3) 3d (F4)\n"
            "second table: 04 (A) 16 (S) 07 (D) 1a (W)\n"
            "wire (simulated keyboard):\n"
            "  gate HidDevice\n"
            "  gate HidDevice\n  set 07 FC 01 00 00 00 00 00\n  pause 50 ms\n"
            "  pause 50 ms\n  gate HidDevice\n  set 07 FB 01 00 00 00 00 00\n  pause 10 ms\n"
            "  pause 10 ms\n  gate HidDevice\n  get 07 00 29 3A 3B 3C 3D 00\n"
            "  pause 10 ms\n  gate HidDevice\n  get 07 00 00 00 00 00 00 00\n"
            "  pause 10 ms\n  gate HidDevice\n  get 07 04 16 07 1A 00 00 00\n"
            "  pause 10 ms\n  gate HidDevice\n  get 07 00 00 00 00 00 00 00\n");
}

TEST(KbctlDeviceCommands, RealPlatformSaysTheKeyboardIsMissing) {
  // These three commands need the device. Only the prefix of the message is checked, since the
  // expected text stops before the closing bracket.
  for (const char* command : {"devices", "key-tables", "factory-reset"}) {
    Outcome r = RunKbctl({command});
    EXPECT_EQ(r.code, kExitFailed) << command;
    EXPECT_NE(r.err.find("keyboard not found (vid 258a pid 0049 interface 01 collection 02"),
              std::string::npos)
        << r.err;
  }
}

TEST(KbctlDeviceCommands, BadUsage) {
  // Each line is wrong either in count or in value: profiles 0 and 4 and lighting mode 10 are
  // rejected, as are the option values shown. The ledmode layout test below finds exactly 10
  // modes, numbered 0 to 9.
  const std::vector<std::vector<std::string>> cases{
      {"profile"},           {"profile", "0"},          {"profile", "4"},
      {"lighting"},          {"lighting", "10"},        {"lighting", "8", "--colour", "2"},
      {"lighting", "2", "--areas", "1,2,3,4,5,6"},      {"lighting", "1", "--speed", "4"},
      {"lighting", "8", "--areas", "1,2,3,4,5,7"},      {"lighting", "1", "--direction"},
      {"key-tables", "x"},   {"devices", "x"}};
  for (auto args : cases) {
    // Adding --simulated means a rejected line can only fail as a usage error, not because no
    // keyboard was found.
    args.insert(args.begin(), "--simulated");
    Outcome r = RunKbctl(args);
    // args[1] is the command, because --simulated now sits at index 0.
    EXPECT_EQ(r.code, kExitUsage) << args[1] << " " << (args.size() > 2 ? args[2] : "");
    // A usage error must print nothing to the output stream, not even part of a transcript.
    EXPECT_EQ(r.out, "");
  }
}

TEST(KbctlDeviceCommands, FactoryResetAsksFirst) {
  // Answering "n" must fail and send nothing. The check looks for the absence of the byte pair
  // that the agreed run sends first.
  Outcome refused = RunKbctl({"--simulated", "factory-reset"}, "n\n");
  EXPECT_EQ(refused.code, kExitFailed);
  EXPECT_EQ(refused.out.find("F0 AA"), std::string::npos);
  Outcome agreed = RunKbctl({"--simulated", "factory-reset"}, "y\n");
  EXPECT_EQ(agreed.code, kExitOk);
  // After the agreed reset, the transcript must show that report, a pause, then a further report,
  // in this order with nothing between.
  EXPECT_NE(agreed.out.find("  set 07 F0 AA 00 00 00 00 00\n  pause 50 ms\n  gate HidDevice\n"
                            "  set 07 F7 00 01 01 03 03 00\n"),
            std::string::npos)
      << agreed.out;
  EXPECT_NE(agreed.out.find("  pause 800 ms\n"), std::string::npos);
}

TEST(KbctlDeviceCommands, LightingReportsTheRemappedBytes) {
  // Only the sent report is checked. Each option value ends up in a fixed byte position rather
  // than being copied in argument order.
  Outcome r = RunKbctl({"--simulated", "lighting", "4", "--colour", "3", "--speed", "0"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_NE(r.out.find("lighting mode 4 sent: 07 F7 04 02 01 00 03 00\n"), std::string::npos);
}

// The help names each mode as the window's mode list does, by its number.
TEST(KbctlDeviceCommands, LightingHelpNamesTheWindowsModes) {
  // Help needs no device and no --simulated flag.
  const Outcome r = RunKbctl({"lighting", "--help"});
  EXPECT_EQ(r.code, kExitOk);
  pugi::xml_document layout;
  // The window's layout lives beside the shipped data folder, under uires/layout.
  ASSERT_TRUE(layout.load_file((std::filesystem::path(KB_SHIPPED_DATA) / ".." / "uires" / "layout" / "ledmode.xml").c_str()));
  int mode = 0;
  // The XPath query returns items in document order, and the counter numbers them from 0 in that
  // order. So the help's "N name" pairs must follow the list's order, not just contain its names.
  for (const pugi::xml_node& item : layout.select_nodes("//combobox[@name='cmb_led_mode']/items/item")
                                        | std::views::transform([](const pugi::xpath_node& n) { return n.node(); })) {
    const std::string named = std::to_string(mode++) + " " + item.attribute("text").as_string();
    EXPECT_NE(r.out.find(named), std::string::npos) << named << "\n" << r.out;
  }
  // Exactly ten items are expected, which ties the help to the window's list length as well as its
  // names.
  EXPECT_EQ(mode, 10);
}

TEST(KbctlDeviceCommands, SimulatedKeyboardFollowsTheSettings) {
  // Without a readable config.xml every identifier is 0: the keyboard must
  // carry interface 0 and collection 0 to be found.
  const auto empty = std::filesystem::temp_directory_path() / "kbctl_device_test_empty";
  // A fixed name in the temporary folder. It holds no config.xml, so the command has to warn and
  // fall back.
  std::filesystem::create_directories(empty);
  Outcome r = RunKbctl({"--simulated", "devices"}, "", empty);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // The devices listing must mark one entry with "* " and report interface and collection 00, the
  // zero identifiers the comment above describes.
  EXPECT_NE(r.out.find("* "), std::string::npos);
  EXPECT_NE(r.out.find("mi 00 col 00"), std::string::npos);
  EXPECT_NE(r.err.find("warning: cannot read"), std::string::npos);
}

}  // namespace
}  // namespace kbctl
