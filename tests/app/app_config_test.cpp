/*
 * Tests loading of the XML settings with AppConfig. The cases cover the shipped file, the language
 * flag, hex USB identifiers, which elements are read, the media and combination key lists,
 * ParseComboCode's splitting of steps, failed loads that keep earlier settings, UTF-16 input and
 * truncated input. Most tests build a fresh AppConfig and feed it text that Doc completes into a
 * document.
 */
#include "datafiles/app_config.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/data_files.h"

namespace kb {
namespace {

// Prepends the XML declaration; the bodies may hold several top-level elements, which the loader
// accepts.
std::string Doc(const std::string& body) { return "<?xml version=\"1.0\"?>\n" + body; }

TEST(AppConfig, ReadsTheShippedSettingsFile) {
  AppConfig config;
  // Climbs from the test data folder to the shipped data folder, so the values below pin that
  // file's contents and must change with it.
  ASSERT_TRUE(config.Load(test::TestDataDir() / ".." / ".." / "data" / "config.xml"));
  EXPECT_FALSE(config.chinese());
  EXPECT_EQ(config.vendor_id(), 0x258A);
  EXPECT_EQ(config.product_id(), 0x0049);
  EXPECT_EQ(config.interface_number(), 1);
  EXPECT_EQ(config.subdevice(), 2);
  ASSERT_EQ(config.media_keys().size(), 14u);
  // Missing path and argument attributes read back as empty strings.
  EXPECT_EQ(*config.MediaKey(0), (MediaKeyEntry{"Play/Pause", 0xC00CD, "", ""}));
  EXPECT_EQ(config.MediaKey(13)->code, 0xC0227u);
  ASSERT_EQ(config.combo_keys().size(), 10u);
  EXPECT_EQ(*config.ComboKey(6),
            (ComboKeyEntry{"Task Manager (Ctrl+Shift+Esc)", {{224, 10}, {225, 10}, {41, 10}}}));
  // Indexes past the end or below zero give nullptr.
  EXPECT_EQ(config.MediaKey(14), nullptr);
  EXPECT_EQ(config.MediaKey(-1), nullptr);
  EXPECT_EQ(config.ComboKey(10), nullptr);
}

struct LanguageCase {
  std::string local;
  bool chinese;
};
// Names each parameterised case by its XML fragment in test output.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.local; }

class Language : public ::testing::TestWithParam<LanguageCase> {};

// Only the exact value cn sets the flag; upper case, another code, a leading space, a missing
// attribute or no local element leave it false.
TEST_P(Language, OnlyLowerCaseCnIsChinese) {
  AppConfig config;
  ASSERT_TRUE(config.LoadFromText(Doc(GetParam().local + "<usb vid=\"1\" />")));
  EXPECT_EQ(config.chinese(), GetParam().chinese);
}

INSTANTIATE_TEST_SUITE_P(Cases, Language,
                         ::testing::Values(LanguageCase{"<local language=\"cn\" />", true},
                                           LanguageCase{"<local language=\"CN\" />", false},
                                           LanguageCase{"<local language=\"zh\" />", false},
                                           LanguageCase{"<local language=\" cn\" />", false},
                                           LanguageCase{"<local />", false},
                                           LanguageCase{"", false}));

// vid carries a 0x prefix and pid none, yet both read as 0x1A2B; interface keeps its leading space
// and minus sign; subdevice's ten hex digits exceed int and clamp to 0x7FFFFFFF.
TEST(AppConfig, UsbIdentifiersReadAsHexWithOrWithoutPrefix) {
  AppConfig config;
  ASSERT_TRUE(config.LoadFromText(
      Doc("<usb vid=\"0x1A2B\" pid=\"1a2b\" interface=\" -2\" subdevice=\"7fffffffff\" />")));
  EXPECT_EQ(config.vendor_id(), 0x1A2B);
  EXPECT_EQ(config.product_id(), 0x1A2B);
  EXPECT_EQ(config.interface_number(), -2);
  EXPECT_EQ(config.subdevice(), 0x7FFFFFFF);  // saturates
}

// The usb nested in other is skipped (vendor 99 would show otherwise), interface defaults to 0
// when absent, and the combkey child named x still counts.
TEST(AppConfig, ElementsAreTopLevelInAnyOrderAndOthersIgnored) {
  AppConfig config;
  ASSERT_TRUE(config.LoadFromText(
      Doc("<other><usb vid=\"99\" /></other><combkey><x code=\"4:1\" /></combkey>"
          "<usb vid=\"5\" pid=\"6\" /><local language=\"cn\" />")));
  EXPECT_TRUE(config.chinese());
  EXPECT_EQ(config.vendor_id(), 5);
  EXPECT_EQ(config.product_id(), 6);
  EXPECT_EQ(config.interface_number(), 0);
  ASSERT_EQ(config.combo_keys().size(), 1u);
}

TEST(AppConfig, WebsiteIsKeptAsWrittenAndEmptyWhenAbsent) {
  AppConfig config;
  // The entity is decoded, so the stored URL holds a plain ampersand.
  ASSERT_TRUE(config.LoadFromText(Doc("<website url=\"https://kb.example/x?y=1&amp;z\" /><usb />")));
  EXPECT_EQ(config.website(), "https://kb.example/x?y=1&z");
  // Settings absent from the new text fall back to defaults instead of keeping the old value.
  ASSERT_TRUE(config.LoadFromText(Doc("<usb vid=\"1\" />")));  // a reload forgets it
  EXPECT_EQ(config.website(), "");
}

// Inside one root element nothing is top level, so every setting stays at its default while the
// load itself still succeeds.
TEST(AppConfig, WrappingEverythingInOneRootHidesEverySetting) {
  AppConfig config;
  ASSERT_TRUE(config.LoadFromText(
      Doc("<root><local language=\"cn\" /><usb vid=\"1\" /><funkey><key name=\"a\" code=\"1\" />"
          "</funkey></root>")));
  EXPECT_FALSE(config.chinese());
  EXPECT_EQ(config.vendor_id(), 0);
  EXPECT_TRUE(config.media_keys().empty());
}

// Entries with an empty or absent name are dropped, the child's element name is not checked, a
// missing code gives 0, and missing path and argm give empty strings.
TEST(AppConfig, MediaKeysWithoutNameAreDroppedAnyElementNameCounts) {
  AppConfig config;
  ASSERT_TRUE(
      config.LoadFromText(Doc("<funkey><key name=\"\" code=\"1\" /><key code=\"2\" />"
                              "<anything name=\"Mute\" code=\"0xc00e2\" path=\"p\" argm=\"a\" />"
                              "<key name=\"No code\" /></funkey>")));
  const std::vector<MediaKeyEntry> expected{{"Mute", 0xC00E2, "p", "a"}, {"No code", 0, "", ""}};
  EXPECT_EQ(config.media_keys(), expected);
}

// Unlike media keys, an unnamed entry stays with an empty name, and a missing code gives no steps.
TEST(AppConfig, CombinationKeysWithoutNameStay) {
  AppConfig config;
  ASSERT_TRUE(
      config.LoadFromText(Doc("<combkey><key code=\"1:5\" /><key name=\"n\" /><other name=\"o\" "
                              "code=\"4:10, 5:20\" /></combkey>")));
  const std::vector<ComboKeyEntry> expected{{"", {{1, 5}}}, {"n", {}}, {"o", {{4, 10}, {5, 20}}}};
  EXPECT_EQ(config.combo_keys(), expected);
}

struct ComboCase {
  std::string code;
  std::vector<ComboStep> steps;
};
// Quotes make blank and empty codes visible in test output.
void PrintTo(const ComboCase& c, std::ostream* os) { *os << "'" << c.code << "'"; }

class ComboCode : public ::testing::TestWithParam<ComboCase> {};

TEST_P(ComboCode, SplitsIntoSteps) { EXPECT_EQ(ParseComboCode(GetParam().code), GetParam().steps); }

// Codes are comma-separated key:delay pairs. Empty, blank or colon-only fields vanish, and a
// missing delay is 0. Leading colons are skipped and a third field ignored, as in ::7::8 and
// 1:2:3. Blanks inside a number are dropped, so 2 2 4 reads 224. Text without digits reads 0,
// trailing letters end the number, signs are allowed, and values beyond int clamp to its limits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComboCode,
    ::testing::Values(ComboCase{"4:10, 5:20", {{4, 10}, {5, 20}}},
                      ComboCase{"1:5,,2", {{1, 5}, {2, 0}}}, ComboCase{"", {}},
                      ComboCase{" , ,:,::", {}}, ComboCase{"::7::8", {{7, 8}}},
                      ComboCase{"1:2:3", {{1, 2}}}, ComboCase{"2 2 4 : 1 0", {{224, 10}}},
                      ComboCase{"x:y", {{0, 0}}}, ComboCase{"-3:+4", {{-3, 4}}},
                      ComboCase{"12ab:9cd", {{12, 9}}},
                      ComboCase{"99999999999:-99999999999", {{2147483647, -2147483647 - 1}}}));

TEST(AppConfig, UnreadableFileKeepsTheSettings) {
  AppConfig config;
  ASSERT_TRUE(
      config.LoadFromText(Doc("<local language=\"cn\" /><usb vid=\"7\" />"
                              "<funkey><k name=\"a\" /></funkey>")));
  // These cover empty, unterminated, binary, mismatched, plain-text and declaration-only input.
  const std::vector<std::string> bad{"",        "<usb vid=\"1\"", "\x01\x02\xFF\xFE garbage",
                                     "<a></b>", "just text",      "<?xml version=\"1.0\"?>"};
  for (const std::string& text : bad) {
    EXPECT_FALSE(config.LoadFromText(text)) << text;
    EXPECT_TRUE(config.chinese());
    EXPECT_EQ(config.vendor_id(), 7);
    EXPECT_EQ(config.media_keys().size(), 1u);
  }
  // A missing file or a folder fails the same way, keeping the settings loaded before.
  EXPECT_FALSE(config.Load("/nonexistent-folder/config.xml"));
  EXPECT_FALSE(config.Load(test::TestDataDir()));  // a folder
  EXPECT_EQ(config.vendor_id(), 7);
}

// Builds little-endian UTF-16 by hand: each ASCII byte gains a zero high byte, and the one
// three-byte UTF-8 sequence becomes its two-byte unit, skipping its continuation bytes; the name
// must come back as the same UTF-8.
TEST(AppConfig, DetectsUtf16Encoding) {
  const std::string doc = "<local language=\"cn\" /><funkey><k name=\"\xE4\xB8\xAD\" /></funkey>";
  std::string utf16 = "\xFF\xFE";  // little-endian BOM; only ASCII and U+4E2D below
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (static_cast<unsigned char>(doc[i]) == 0xE4) {
      utf16 += "\x2D\x4E";
      i += 2;
    } else {
      utf16 += doc[i];
      utf16 += '\0';
    }
  }
  AppConfig config;
  ASSERT_TRUE(config.LoadFromText(utf16));
  EXPECT_TRUE(config.chinese());
  ASSERT_EQ(config.media_keys().size(), 1u);
  EXPECT_EQ(config.media_keys()[0].name, "\xE4\xB8\xAD");
}

// Loads every prefix of the shipped file, from empty to one byte short, ignoring the result; no
// prefix may crash or yield more media keys than the whole file has.
TEST(AppConfig, TruncatedFilesNeverCrash) {
  const std::string full =
      test::ReadBytes(test::TestDataDir() / ".." / ".." / "data" / "config.xml");
  ASSERT_FALSE(full.empty());
  for (std::size_t n = 0; n < full.size(); ++n) {
    AppConfig config;
    config.LoadFromText(full.substr(0, n));
    EXPECT_LE(config.media_keys().size(), 14u);
  }
}

// The free accessor and the static Instance must return the same object.
TEST(AppConfig, ProcessWideInstanceIsOne) { EXPECT_EQ(&GetAppConfig(), &AppConfig::Instance()); }

}  // namespace
}  // namespace kb
