#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <future>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "keys/key_positions.h"
#include "support/data_files.h"

namespace kb {
namespace {

struct RectCase {
  const char* text;
  KeyRect want;
};

void PrintTo(const RectCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class KeyRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(KeyRectTest, ReadsLeftTopWidthHeight) {
  EXPECT_EQ(ParseKeyRect(GetParam().text), GetParam().want) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, KeyRectTest,
    ::testing::Values(RectCase{"10, 20, 30, 40", {10, 20, 40, 60}},
                      RectCase{" 10 ,20,\t30,40 ", {10, 20, 40, 60}},
                      RectCase{"-5,0,10,10", {-5, 0, 5, 10}},
                      // A partial scan keeps what it read; the rest stays 0.
                      RectCase{"7,8", {7, 8, 7, 8}},
                      RectCase{"abc", {0, 0, 0, 0}},
                      RectCase{"", {0, 0, 0, 0}},
                      RectCase{"1,2,x,4", {1, 2, 1, 2}},
                      // Width beyond the integer range is clamped, not wrapped.
                      RectCase{"2147483000,0,2000,1", {2147483000, 0, 2147483647, 1}}));

TEST(KeyColorTest, BlanksAndHashesAreIgnored) {
  EXPECT_EQ(ParseKeyColor("#FF8000"), 0xFFFF8000u);
  EXPECT_EQ(ParseKeyColor("ff 80 00"), 0xFFFF8000u);
  EXPECT_EQ(ParseKeyColor("#ff#80 00"), 0xFFFF8000u);
  EXPECT_EQ(ParseKeyColor("0x10"), 0xFF000010u);
}

// Colours are painted as ARGB: one written without alpha must come out
// opaque, or the key would never show its colour.
TEST(KeyColorTest, AlphaIsOpaqueUnlessWritten) {
  struct Case {
    const char* text;
    std::uint32_t want;
  };
  for (const Case& c : {Case{"#19d3c5", 0xFF19D3C5u}, Case{"#000000", 0xFF000000u},
                        Case{"#FFF", 0xFF000FFFu}, Case{"0", 0xFF000000u},
                        Case{"0xFF8000", 0xFFFF8000u},
                        // Eight digits carry their own alpha first: AARRGGBB.
                        Case{"#80FF8000", 0x80FF8000u}, Case{"#00FF8000", 0x00FF8000u},
                        Case{"ff0000ff", 0xFF0000FFu}, Case{"0x40 12 34 56", 0x40123456u},
                        // Seven digits: the top digit is (part of) the alpha.
                        Case{"1FF8000", 0x01FF8000u}})
    EXPECT_EQ(ParseKeyColor(c.text), c.want) << c.text;
  // The fallback is returned as given, alpha and all.
  EXPECT_EQ(ParseKeyColor("zz", 0x123456u), 0x123456u);
}

TEST(KeyColorTest, UnreadableTextKeepsTheDefault) {
  for (const char* bad : {"", "#", "orange", "12g4", "123456789"})
    EXPECT_EQ(ParseKeyColor(bad), kDefaultKeyColor) << bad;
}

TEST(KeyPositionsTest, RectFormAndColorForm) {
  const auto keys = ParseKeyPositions(R"(<?xml version="1.0" encoding="utf-8"?>
<positions>
  <key id="41" name="Escape" rect="10, 20, 30, 40"/>
  <btn id="58" va="112" name="F1" rect="50,20,30,40" color="#19d3c5"/>
  <!-- comment between keys -->
  <key name="no id" color="zz"/>
</positions>)");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].id, 41);
  EXPECT_EQ(keys[0].va, -1);
  EXPECT_EQ(keys[0].name, "Escape");
  EXPECT_EQ(keys[0].rect, (KeyRect{10, 20, 40, 60}));
  EXPECT_EQ(keys[0].color, kDefaultKeyColor);
  EXPECT_EQ(keys[1].va, 112);
  EXPECT_EQ(keys[1].color, 0xFF19D3C5u);
  EXPECT_EQ(keys[2].id, -1);
  EXPECT_EQ(keys[2].rect, KeyRect{});
  EXPECT_EQ(keys[2].color, kDefaultKeyColor);
  for (const auto& k : keys) {
    EXPECT_TRUE(k.label.empty());
    EXPECT_FALSE(k.marked || k.hover || k.pressed);
  }
}

TEST(KeyPositionsTest, BrokenDocumentsGiveNoKeys) {
  EXPECT_TRUE(ParseKeyPositions("").empty());
  EXPECT_TRUE(ParseKeyPositions("<positions><key id=\"4\"").empty());
  EXPECT_TRUE(ParseKeyPositions("<keys><key id=\"4\"/></keys>").empty());
  EXPECT_TRUE(LoadKeyPositions("/nonexistent/positions.xml").empty());
}

TEST(KeyPositionsTest, UsesNonAsciiNames) {
  const auto keys = ParseKeyPositions("<positions><k id=\"4\" name=\"\xE9\x94\xAE\"/></positions>");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].name, "\xE9\x94\xAE");
}

struct PathCase {
  const char* crdxml;
  const char* want;  // "" when the name is refused
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.crdxml << '"'; }

class PositionsPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PositionsPathTest, StaysUnderTheApplicationFolder) {
  EXPECT_EQ(ResolvePositionsPath("/opt/kb", GetParam().crdxml).generic_string(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PositionsPathTest,
    ::testing::Values(PathCase{"uires/kb.xml", "/opt/kb/uires/kb.xml"},
                      // A leading separator only saves the one after the folder.
                      PathCase{"/uires/kb.xml", "/opt/kb/uires/kb.xml"},
                      PathCase{"\\uires\\kb.xml", "/opt/kb/uires/kb.xml"},
                      PathCase{"//etc/passwd", "/opt/kb/etc/passwd"},
                      PathCase{"/etc/passwd", "/opt/kb/etc/passwd"},
                      PathCase{"a/./b/../kb.xml", "/opt/kb/a/kb.xml"},
                      PathCase{"a/../kb.xml", "/opt/kb/kb.xml"},
                      PathCase{"...", "/opt/kb/..."},
                      // Climbing out of the folder is refused.
                      PathCase{"..", ""},
                      PathCase{"../x", ""},
                      PathCase{"/../x", ""},
                      PathCase{"a/../../x", ""},
                      PathCase{"uires/../../../etc/passwd", ""},
                      PathCase{"..\\x", ""},
                      PathCase{"a\\..\\..\\x", ""}));

// Whatever stands at the path other than an ordinary file gives no keys.
TEST(KeyPositionsTest, OnlyOrdinaryFilesAreRead) {
  test::TempDir dir;
  test::WriteBytes(dir / "plain.xml", "<positions><k id=\"4\"/></positions>");
  std::filesystem::create_directory(dir / "folder.xml");

  EXPECT_EQ(LoadKeyPositions(dir / "plain.xml").size(), 1u);
#ifndef _WIN32
  // The Windows C++ library cannot make links (they need a privilege there).
  std::filesystem::create_symlink(dir / "plain.xml", dir / "link.xml");
  EXPECT_EQ(LoadKeyPositions(dir / "link.xml").size(), 1u);
#endif
  EXPECT_TRUE(LoadKeyPositions(dir / "folder.xml").empty());
  EXPECT_TRUE(LoadKeyPositions(dir / "missing.xml").empty());
}

#ifndef _WIN32
// Opening a pipe without a writer waits for one for ever; the reader must not
// open it at all. The limit below only turns a hang into a failure.
TEST(KeyPositionsTest, PipeIsNotOpened) {
  test::TempDir dir;
  const std::filesystem::path pipe = dir / "pipe.xml";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::promise<std::size_t> loaded;
  std::future<std::size_t> keys = loaded.get_future();
  std::thread loader([&] { loaded.set_value(LoadKeyPositions(pipe).size()); });
  if (keys.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "reading the positions from a pipe blocked";
    // Become the writer and leave at once, so the reader sees an empty file.
    ::close(::open(pipe.c_str(), O_WRONLY));
  }
  loader.join();
  EXPECT_EQ(keys.get(), 0u);
}
#endif

}  // namespace
}  // namespace kb
