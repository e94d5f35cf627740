#include "app/data_folders.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/user_folders.h"
#include "support/data_files.h"

namespace kb::app {
namespace {

namespace fs = std::filesystem;

// The XDG rules and permission bits are the Linux side's; on Windows the
// base folder is the roaming application data folder and access follows the
// folder's inherited rights.
#ifndef _WIN32
TEST(ConfigHomeFrom, FollowsTheBaseDirectoryRules) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* folder;
  };
  const Case kCases[] = {
      {"/home/ann/cfg", "/home/ann", "/home/ann/cfg"},
      {"", "/home/ann", "/home/ann/.config"},
      {"cfg", "/home/ann", "/home/ann/.config"},  // relative: ignored
      {"/home/ann/cfg/", "", "/home/ann/cfg/"},
      {"", "/home/ann/", "/home/ann/.config"},
      {"", "", ""},
      {"", "ann", ""},
      {"./x", "~", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.xdg) + " | " + c.home);
    EXPECT_EQ(os::ConfigHomeFrom(c.xdg, c.home), fs::path(c.folder));
  }
}
#endif

class DataFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_);
    test::WriteBytes(program_ / "config.xml", "<local language=\"en\" />");
  }
  void MarkInstalled() { test::WriteBytes(program_ / kInstalledMarker, "installed\n"); }

  test::TempDir dir_;
  const fs::path program_ = dir_ / "usr-lib-kbconfig";
  const fs::path home_ = dir_ / "home" / ".config";
};

TEST_F(DataFoldersTest, APortableCopyKeepsEverythingBesideTheExecutable) {
  const DataFolders folders = LocateDataFolders(program_, home_);
  EXPECT_FALSE(folders.installed);
  EXPECT_TRUE(folders.Usable());
  EXPECT_EQ(folders.MacroFile(), program_ / "macro.xml");
  EXPECT_EQ(folders.RecordFile(), program_ / "record.xml");
  EXPECT_EQ(folders.ConfigFile(), program_ / "config.xml");
  // Not even a config.xml of the user's is looked at.
  fs::create_directories(home_ / "kbconfig");
  test::WriteBytes(home_ / "kbconfig" / "config.xml", "<local language=\"cn\" />");
  EXPECT_EQ(LocateDataFolders(program_, home_).ConfigFile(), program_ / "config.xml");
  std::string error;
  EXPECT_TRUE(PrepareDataFolder(folders, &error));
}

// kbctl in a build tree shares kbconfig's folder through the pointer the
// build leaves beside it; a pointer to nothing leaves it on its own folder.
TEST_F(DataFoldersTest, APointerBesideTheProgramSharesTheNamedFolder) {
  const fs::path gui = dir_ / "build" / "frontends" / "kbconfig";
  fs::create_directories(gui);
  struct Case {
    std::string pointer;
    fs::path data;
  };
  const Case cases[] = {{gui.string() + "\n", gui},
                        {gui.string(), gui},
                        {gui.string() + "\r\n", gui},
                        {(dir_ / "nowhere").string() + "\n", program_},
                        {"relative/folder\n", program_},
                        {"", program_}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    test::WriteBytes(program_ / kSharedFolderPointer, c.pointer);
    const DataFolders folders = LocateDataFolders(program_, home_);
    EXPECT_FALSE(folders.installed);
    EXPECT_EQ(folders.shared, c.data == gui);
    EXPECT_EQ(folders.RecordFile(), c.data / "record.xml");
    EXPECT_EQ(folders.MacroFile(), c.data / "macro.xml");
  }
  // An installed copy keeps the user's folder whatever lies beside it.
  test::WriteBytes(program_ / kSharedFolderPointer, gui.string() + "\n");
  MarkInstalled();
  EXPECT_EQ(LocateDataFolders(program_, home_).data, home_ / "kbconfig");
}

// The marker, not write access, decides: a folder the user may write is
// still an installed copy's when the package marked it.
TEST_F(DataFoldersTest, AnInstalledCopyKeepsTheDataInTheUsersFolder) {
  MarkInstalled();
  const DataFolders folders = LocateDataFolders(program_, home_);
  EXPECT_TRUE(folders.installed);
  EXPECT_EQ(folders.program, program_);
  EXPECT_EQ(folders.MacroFile(), home_ / "kbconfig" / "macro.xml");
  EXPECT_EQ(folders.RecordFile(), home_ / "kbconfig" / "record.xml");
}

TEST_F(DataFoldersTest, AnInstalledCopyPrefersTheUsersOwnSettings) {
  MarkInstalled();
  const DataFolders folders = LocateDataFolders(program_, home_);
  EXPECT_EQ(folders.ConfigFile(), program_ / "config.xml");
  ASSERT_TRUE(PrepareDataFolder(folders, nullptr));
  test::WriteBytes(folders.data / "config.xml", "<local language=\"cn\" />");
  EXPECT_EQ(folders.ConfigFile(), folders.data / "config.xml");
  // Something unreadable there is still the user's: it is reported, not
  // quietly swapped for the shipped settings.
  fs::remove(folders.data / "config.xml");
  fs::create_directory(folders.data / "config.xml");
  EXPECT_EQ(folders.ConfigFile(), folders.data / "config.xml");
}

TEST_F(DataFoldersTest, AMarkerThatIsNoFileMarksNothing) {
  fs::create_directory(program_ / kInstalledMarker);
  EXPECT_FALSE(LocateDataFolders(program_, home_).installed);
}

TEST_F(DataFoldersTest, AnInstalledCopyWithoutAConfigurationFolderSaysSo) {
  MarkInstalled();
  const DataFolders folders = LocateDataFolders(program_, {});
  EXPECT_FALSE(folders.Usable());
  EXPECT_EQ(folders.ConfigFile(), program_ / "config.xml");
  std::string error;
  EXPECT_FALSE(PrepareDataFolder(folders, &error));
  // The remedy names the variable the platform reads.
#ifdef _WIN32
  EXPECT_NE(error.find("set APPDATA"), std::string::npos) << error;
#else
  EXPECT_NE(error.find("set HOME"), std::string::npos) << error;
#endif
  EXPECT_EQ(folders.Problem(), error);
}

#ifndef _WIN32
TEST_F(DataFoldersTest, PreparingMakesOnlyTheMissingFoldersAndThoseOwnerOnly) {
  MarkInstalled();
  const fs::path home = dir_ / "home";
  fs::create_directory(home);
  fs::permissions(home, fs::perms(0755));
  const DataFolders folders = LocateDataFolders(program_, home_);
  std::string error;
  ASSERT_TRUE(PrepareDataFolder(folders, &error)) << error;
  EXPECT_EQ(fs::status(home).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(home_).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(folders.data).permissions(), fs::perms(0700));
  // A second start finds it and changes nothing the user set.
  fs::permissions(folders.data, fs::perms(0750));
  ASSERT_TRUE(PrepareDataFolder(folders, &error)) << error;
  EXPECT_EQ(fs::status(folders.data).permissions(), fs::perms(0750));
}
#endif

TEST_F(DataFoldersTest, PreparingFailsWhenAFileStandsInTheWay) {
  MarkInstalled();
  fs::create_directories(home_);
  test::WriteBytes(home_ / "kbconfig", "not a folder");
  std::string error;
  EXPECT_FALSE(PrepareDataFolder(LocateDataFolders(program_, home_), &error));
  EXPECT_NE(error.find((home_ / "kbconfig").string()), std::string::npos) << error;
}

}  // namespace
}  // namespace kb::app
