// Start-up of an installed copy: resources from the package's folder, the
// data files from the user's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "datafiles/app_config.h"
#include "app/data_folders.h"
#include "app/ui/program.h"
#include "keys/key_record_store.h"
#include "macros/macro_library.h"
#include "support/data_files.h"
#include "window_fixture.h"

namespace kb::app {
namespace {

namespace fs = std::filesystem;

// Fixture that lays out an installed program folder inside a temporary directory and resolves the
// data folders from it, so each test starts with the shipped config.xml beside the program and
// nothing yet in the user's folder.
class InstalledStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_);
    test::PlacePackage(program_);
    // config.xml is written only beside the program; the first test expects the summary to say it
    // was read from there, because the user's folder has none of its own.
    kb::test::WriteBytes(program_ / "config.xml", test::kConfigXml);
    // The marker is written empty, so nothing but the file itself is there for LocateDataFolders
    // to go on when the assertion below requires an installed layout.
    kb::test::WriteBytes(program_ / kInstalledMarker, "");
    folders_ = LocateDataFolders(program_, dir_ / "config-home");
    ASSERT_TRUE(folders_.installed);
    ASSERT_TRUE(PrepareDataFolder(folders_, nullptr));
  }
  // Builds a fresh host on each call and starts it with the fixture's config, macro library and
  // record store, which the host fills in. The error text is attached to the failure, and the
  // result is returned so callers can ASSERT on it.
  bool Start() {
    host_ = std::make_unique<ProgramHost>();
    std::string error;
    const bool started = host_->Start(folders_, config_, macros_, records_, &error);
    EXPECT_TRUE(started) << error;
    return started;
  }

  kb::test::TempDir dir_;
  const fs::path program_ = dir_ / "program";
  DataFolders folders_;
  AppConfig config_;
  MacroLibrary macros_;
  KeyRecordStore records_;
  std::unique_ptr<ProgramHost> host_;
};

TEST_F(InstalledStartTest, WritesTheMissingDataFilesPrivatelyIntoTheUsersFolder) {
  ASSERT_TRUE(Start());
  const std::string data = folders_.data.string();
  EXPECT_EQ(host_->Summary(), "data files in " + data + ": config.xml read from " + program_.string() +
                                  ", macro.xml absent (defaults, written), record.xml absent (defaults, written)"
                                  " (0 assigned keys); language en");
#ifndef _WIN32  // Windows files have no mode bits; the user's folder is private
  for (const fs::path& file : {folders_.MacroFile(), folders_.RecordFile()}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  }
#endif
  // The new files must match byte for byte what a default-constructed library and store serialise
  // to.
  EXPECT_EQ(kb::test::ReadBytes(folders_.MacroFile()), MacroLibrary().ToText());
  EXPECT_EQ(kb::test::ReadBytes(folders_.RecordFile()), KeyRecordStore().ToText());
  // Nothing lands beside the program.
  EXPECT_FALSE(fs::exists(program_ / "macro.xml"));
  EXPECT_FALSE(fs::exists(program_ / "record.xml"));

  // Saves go to the user's folder too (adding a group saves).
  macros_.AddGroup();
  // Reading the file back through a separate library shows that AddGroup wrote the group to the
  // user's folder, rather than only holding it in memory.
  MacroLibrary again;
  ASSERT_TRUE(again.Load(folders_.MacroFile()));
  EXPECT_EQ(again.GroupCount(), 1);
}

TEST_F(InstalledStartTest, ReadsTheUsersFilesAndKeepsAnUnreadableOneWhereItIs) {
  const auto data = kb::test::TestDataDir();
  // The test data's record.xml holds three assigned keys, which the summary reports as "3 assigned
  // keys".
  fs::copy_file(data / "keys" / "record.xml", folders_.RecordFile());
  const std::string broken = "<macro><group";
  kb::test::WriteBytes(folders_.MacroFile(), broken);
  // A config.xml in the user's folder takes the place of the program's: the summary then says only
  // "config.xml read", with no "from", and the language becomes cn.
  kb::test::WriteBytes(folders_.data / "config.xml", "<local language=\"cn\" />");
  ASSERT_TRUE(Start());
  EXPECT_EQ(host_->Summary(), "data files in " + folders_.data.string() +
                                  ": config.xml read, macro.xml unreadable (defaults), kept as macro.xml.unreadable,"
                                  " record.xml read (3 assigned keys); language cn");
  EXPECT_TRUE(config_.chinese());
  // Not replaced by the defaults; its copy is as private as a new file.
  EXPECT_EQ(kb::test::ReadBytes(folders_.MacroFile()), broken);
  // The unreadable file's bytes are copied under the name shown in the summary, and the original
  // is left where it was.
  const fs::path copy = folders_.data / "macro.xml.unreadable";
  EXPECT_EQ(kb::test::ReadBytes(copy), broken);
#ifndef _WIN32
  EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0600));
#endif
}

}  // namespace
}  // namespace kb::app
