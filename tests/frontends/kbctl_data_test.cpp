/*
 * Tests kbctl's config, macros and records commands. Each parameterised case fills a fresh
 * temporary folder with one file set, runs the listed arguments with --dir pointing at that
 * folder, and checks the exit code. It also checks that each output stream either holds a given
 * phrase or is exactly empty. KbctlJson reuses that fixture to parse the --json output.
 * KbctlInstalled instead builds a program folder (marker plus shipped config.xml) and a user
 * folder under a config home. It passes kb::app::LocateDataFolders to Run and checks which folder
 * each file is read from.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "support/data_files.h"

namespace kbctl {
namespace {

// Reaches from the test data folder two levels up into the shipped data folder. The Shipped file
// set and the installed fixture both use this file as the package's settings.
std::filesystem::path ShippedConfig() {
  return kb::test::TestDataDir() / ".." / ".." / "data" / "config.xml";
}

// Which data files a case's folder holds.
enum class Files { None, Shipped, Broken, BadUtf8, OwnCombination };

// One row of the table below. Across the rows, exit code 0 is success, 1 is a missing or
// unreadable file or a bad index, and 2 is a usage error.
struct CliCase {
  std::string title;
  std::vector<std::string> args;
  Files files;
  int exit_code;
  std::string out_has;  // a line or phrase the output must hold (empty: output must be empty)
  std::string err_has;  // likewise for the error stream
};
// GoogleTest calls this to print a failing parameter, so a failure shows the case's title instead
// of a dump of the struct's bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.title; }

class KbctlDataCommands : public ::testing::TestWithParam<CliCase> {
 protected:
  // Must run before Run, since it only writes into the fixture's empty folder. Each case writes
  // just the files it names, so every other file is absent and the command meets its "no such
  // file" path.
  void Populate(Files files) {
    const auto data = kb::test::TestDataDir();
    switch (files) {
      case Files::None:
        break;
      case Files::Shipped:
        // The config comes from the shipped data, while macro.xml and record.xml come from the
        // test data. The expected counts and names in the cases below depend on those exact files.
        std::filesystem::copy_file(ShippedConfig(), dir / "config.xml");
        std::filesystem::copy_file(data / "macros" / "macro.xml", dir / "macro.xml");
        std::filesystem::copy_file(data / "keys" / "record.xml", dir / "record.xml");
        break;
      case Files::Broken:
        // All three names get the same truncated document, so each command reaches its own "cannot
        // be read" branch, whichever file it opens.
        for (const char* name : {"config.xml", "macro.xml", "record.xml"}) {
          kb::test::WriteBytes(dir / name, "<?xml version=\"1.0\"?>\n<usb vid=\"1\"><macro>");
        }
        break;
      case Files::BadUtf8:
        // Only macro.xml and record.xml are written. The --json cases expect the listing to still
        // succeed and carry its top-level key with these bytes inside.
        kb::test::WriteBytes(dir / "macro.xml", "<macro><group name=\"\xC3\x28\xFF\" /></macro>");
        kb::test::WriteBytes(dir / "record.xml", "<record code=\"4\" name=\"\xE4\xB8\" />");
        break;
      case Files::OwnCombination:
        // Only macro.xml exists. The MacrosNameARecordedCombination case expects a bare "macros"
        // to name this entry as combination -1 and show its recorded keys.
        kb::test::WriteBytes(dir / "macro.xml", "<config type=\"3\" function=\"-1\" combo=\"224:10, 225:10, 14:10\" />");
        break;
    }
  }
  // Prepends --dir so every command reads the temporary folder. The last argument is a folder that
  // does not exist, so nothing outside the test can supply files. The output streams are never
  // cleared here: a second call in one test appends to what the first one wrote.
  int Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"--dir", dir.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return kbctl::Run(argv, out, err, in, "/nonexistent");
  }

  // A new fixture object, and so a new empty folder, is built for each test and each parameter.
  kb::test::TempDir dir;
  std::ostringstream out, err;
  // Left empty, so any command that reads an answer sees end of input at once.
  std::istringstream in;
};

TEST_P(KbctlDataCommands, Runs) {
  const CliCase& c = GetParam();
  Populate(c.files);
  EXPECT_EQ(Run(c.args), c.exit_code);
  // An empty phrase needs its own branch: find("") always succeeds, so without it an expectation
  // of "no output" would pass whatever was printed.
  if (c.out_has.empty()) {
    EXPECT_EQ(out.str(), "");
  } else {
    EXPECT_NE(out.str().find(c.out_has), std::string::npos) << out.str();
  }
  if (c.err_has.empty()) {
    EXPECT_EQ(err.str(), "");
  } else {
    EXPECT_NE(err.str().find(c.err_has), std::string::npos) << err.str();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KbctlDataCommands,
    ::testing::Values(
        CliCase{"ConfigShowsSettings", {"config"}, Files::Shipped, 0, "vendor id   0x258a\n", ""},
        CliCase{"ConfigNamesComboSteps",
                {"config"},
                Files::Shipped,
                0,
                "  6  Task Manager (Ctrl+Shift+Esc)  224:10, 225:10, 41:10\n",
                ""},
        CliCase{"ConfigMissingFails", {"config"}, Files::None, 1, "", "config.xml: no such file"},
        CliCase{
            "ConfigBrokenFails", {"config"}, Files::Broken, 1, "", "config.xml: cannot be read"},
        CliCase{
            "ConfigTakesNoArguments", {"config", "x"}, Files::Shipped, 2, "", "takes no arguments"},
        CliCase{"MacrosListsGroups",
                {"macros", "list"},
                Files::Shipped,
                0,
                "  2  (no name)  (1 events)\n",
                ""},
        CliCase{"MacrosMissingIsEmpty",
                {"macros", "list"},
                Files::None,
                0,
                "groups (0)\n",
                "macro.xml: no such file"},
        CliCase{"MacrosBrokenFails",
                {"macros", "list"},
                Files::Broken,
                1,
                "",
                "macro.xml: cannot be read"},
        CliCase{"MacrosShowsEvents",
                {"macros", "show", "0"},
                Files::Shipped,
                0,
                "  0x70004  release  0 ms  A\n",
                ""},
        CliCase{"MacrosShowCurrentGroup",
                {"macros", "show", "-1"},
                Files::Shipped,
                0,
                "(0 events)",
                ""},
        CliCase{"MacrosShowOutOfRange",
                {"macros", "show", "3"},
                Files::Shipped,
                1,
                "",
                "no group 3 (the library has 3 groups)"},
        CliCase{"MacrosShowNotANumber",
                {"macros", "show", "x1"},
                Files::Shipped,
                2,
                "",
                "is not a group index"},
        CliCase{"MacrosNameARecordedCombination",
                {"macros"},
                Files::OwnCombination,
                0,
                "combination -1 (recorded: Ctrl+Shift+K)\n",
                ""},
        CliCase{"MacrosListsByDefault", {"macros"}, Files::Shipped, 0, "  2  (no name)  (1 events)\n", ""},
        CliCase{"MacrosListTakesNoArguments", {"macros", "list", "x"}, Files::Shipped, 2, "", "list takes no arguments"},
        CliCase{"MacrosUnknownAction", {"macros", "drop"}, Files::Shipped, 2, "", "unknown action"},
        CliCase{"MacrosJsonSurvivesBadUtf8",
                {"--json", "macros", "list"},
                Files::BadUtf8,
                0,
                "\"groups\"",
                ""},
        CliCase{"RecordsList",
                {"records", "list"},
                Files::Shipped,
                0,
                "  0x7002c  Space -> B  play 1 (DirectKey), single key, repeat 1, 1 events\n",
                ""},
        CliCase{"RecordsMissingIsEmpty",
                {"records", "list"},
                Files::None,
                0,
                "records (0)\n",
                "record.xml: no such file"},
        CliCase{"RecordsBrokenFails",
                {"records", "list"},
                Files::Broken,
                1,
                "",
                "record.xml: cannot be read"},
        CliCase{"RecordsJsonSurvivesBadUtf8",
                {"--json", "records", "list"},
                Files::BadUtf8,
                0,
                "\"records\"",
                ""},
        CliCase{"RecordsListByDefault",
                {"records"},
                Files::Shipped,
                0,
                "  0x7002c  Space -> B  play 1 (DirectKey), single key, repeat 1, 1 events\n",
                ""},
        CliCase{"RecordsTakeOnlyList", {"records", "show"}, Files::Shipped, 2, "", "takes only list"}),
    [](const auto& info) { return info.param.title; });

// Reuses the populate and run helpers as plain TEST_F tests, outside the parameter table.
class KbctlJson : public KbctlDataCommands {};

// Each JSON answer must parse on its own, which is why the output stream is emptied between the
// three runs.
TEST_F(KbctlJson, CarriesTheFilesContent) {
  Populate(Files::Shipped);
  ASSERT_EQ(Run({"--json", "config"}), 0);
  const auto config = nlohmann::json::parse(out.str());
  EXPECT_EQ(config["vendor_id"], 0x258A);
  EXPECT_EQ(config["media_keys"].size(), 14u);
  EXPECT_EQ(config["combo_keys"][0]["steps"][1]["code"], 6);

  // Run appends to the stream, so without this reset the second parse would see two JSON documents
  // back to back and throw.
  out.str("");
  ASSERT_EQ(Run({"--json", "macros", "list"}), 0);
  const auto macros = nlohmann::json::parse(out.str());
  EXPECT_EQ(macros["settings"]["delay"], 25);
  // Compares the group name byte for byte. It includes markup characters and both quote kinds,
  // which must arrive in the JSON as plain characters.
  EXPECT_EQ(macros["groups"][1]["name"], "\xE7\xA9\xBA\xE7\xBB\x84 <&> \"q\" 'a'");

  out.str("");
  ASSERT_EQ(Run({"--json", "records", "list"}), 0);
  const auto records = nlohmann::json::parse(out.str());
  // ASSERT ends the test if there are fewer than three records, before index 2 is read below.
  ASSERT_EQ(records["records"].size(), 3u);
  // A repeat of -1 must pass through as a negative number rather than be clamped or dropped.
  EXPECT_EQ(records["records"][2]["repeat"], -1);
  EXPECT_EQ(records["records"][0]["play_mode"], "Macro");
}

// An installed kbctl: the package's folder holds the marker and the shipped
// settings, the user's folder their own files.
class KbctlInstalled : public ::testing::Test {
 protected:
  // The marker is an empty file, so only its presence counts. The user folder starts empty: no
  // macro.xml or record.xml exists there until a test writes one.
  void SetUp() override {
    std::filesystem::create_directories(program_);
    std::filesystem::copy_file(ShippedConfig(), program_ / "config.xml");
    kb::test::WriteBytes(program_ / kb::app::kInstalledMarker, "");
    std::filesystem::create_directories(user_);
  }
  // Unlike the data fixture, this one clears both streams before each call, so every check sees
  // only the latest run. No --dir is added: the folders come from LocateDataFolders unless args
  // carry their own --dir.
  int Run(const std::vector<std::string>& args, const std::filesystem::path& config_home) {
    out.str("");
    err.str("");
    return kbctl::Run(args, out, err, in, kb::app::LocateDataFolders(program_, config_home));
  }

  kb::test::TempDir dir_;
  // Members initialise in declaration order, so dir_ must stay declared above these three paths,
  // which are built from it.
  const std::filesystem::path program_ = dir_ / "program";
  const std::filesystem::path home_ = dir_ / "config-home";
  const std::filesystem::path user_ = home_ / "kbconfig";
  std::ostringstream out, err;
  std::istringstream in;
};

// Help names both folders: the user's as the data folder, and the program's config.xml as the
// settings source while the user has none.
TEST_F(KbctlInstalled, HelpAndConfigNameTheUsersFolder) {
  ASSERT_EQ(Run({"--help"}, home_), kExitOk);
  EXPECT_NE(out.str().find("Data folder: " + user_.string() + " (yours; settings from " +
                           (program_ / "config.xml").string() + ")"),
            std::string::npos)
      << out.str();

  // With no user config.xml, the config command reports the shipped file's path and the language
  // read from it.
  ASSERT_EQ(Run({"config"}, home_), kExitOk) << err.str();
  EXPECT_NE(out.str().find("Data folder: " + user_.string()), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("file        " + (program_ / "config.xml").string() + "\n"), std::string::npos);
  EXPECT_NE(out.str().find("language    English\n"), std::string::npos);

  // A config.xml of the user's own wins over the shipped one.
  kb::test::WriteBytes(user_ / "config.xml", "<local language=\"cn\" />");
  // Once the user's folder holds a config.xml, both the file path and the language come from it.
  // The JSON also reports the install as detected.
  ASSERT_EQ(Run({"--json", "config"}, home_), kExitOk) << err.str();
  const auto config = nlohmann::json::parse(out.str());
  EXPECT_EQ(config["data_folder"], user_.string());
  EXPECT_EQ(config["installed"], true);
  EXPECT_EQ(config["file"], (user_ / "config.xml").string());
  EXPECT_EQ(config["language"], "cn");
}

// Checks that macros and records never fall back to the program folder, unlike config.xml.
TEST_F(KbctlInstalled, ReadsTheDataFilesFromTheUsersFolderOnly) {
  const auto data = kb::test::TestDataDir();
  // Files beside the installed program are not the user's.
  std::filesystem::copy_file(data / "keys" / "record.xml", program_ / "record.xml");
  // Even with a record.xml beside the program, the listing is empty and the warning names the path
  // in the user's folder.
  ASSERT_EQ(Run({"records", "list"}, home_), kExitOk);
  EXPECT_NE(out.str().find("records (0)\n"), std::string::npos) << out.str();
  EXPECT_NE(err.str().find((user_ / "record.xml").string() + ": no such file"), std::string::npos) << err.str();

  std::filesystem::copy_file(data / "keys" / "record.xml", user_ / "record.xml");
  std::filesystem::copy_file(data / "macros" / "macro.xml", user_ / "macro.xml");
  // Copying the test files into the user folder makes the counts three and three, matching the
  // files the data fixture uses.
  ASSERT_EQ(Run({"records", "list"}, home_), kExitOk);
  EXPECT_NE(out.str().find("records (3)\n"), std::string::npos) << out.str();
  ASSERT_EQ(Run({"macros", "list"}, home_), kExitOk);
  EXPECT_NE(out.str().find("groups (3)\n"), std::string::npos) << out.str();

  // --dir still means all three from that folder.
  ASSERT_EQ(Run({"--dir", program_.string(), "--json", "config"}, home_), kExitOk);
  EXPECT_EQ(nlohmann::json::parse(out.str())["installed"], false);
}

// An empty config home gives no user folder. Data commands then fail with the locator's own
// Problem() text and print nothing. Help still works and reports "none", and --dir still gives a
// working folder.
TEST_F(KbctlInstalled, WithoutAConfigurationFolderSaysWhatToSet) {
  EXPECT_EQ(Run({"macros", "list"}, {}), kExitFailed);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find(kb::app::LocateDataFolders(program_, {}).Problem()), std::string::npos) << err.str();
  ASSERT_EQ(Run({"--help"}, {}), kExitOk);
  EXPECT_NE(out.str().find("Data folder: none"), std::string::npos) << out.str();
  EXPECT_EQ(Run({"--dir", program_.string(), "config"}, {}), kExitOk) << err.str();
}

}  // namespace
}  // namespace kbctl
