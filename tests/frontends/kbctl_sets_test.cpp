/*
 * Tests kbctl's sets and focus commands against a temporary folder passed with --dir, feeding
 * answers for confirmation prompts through the input stream. After each change, List reads the app
 * sets file directly with kb::AppSetList, so checks see what was saved rather than what was
 * printed. The tests cover adding matchers, listing with record counts, removing with and without
 * confirmation, refusals with their messages, an unreadable list, and focus picking the set in
 * effect.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "keys/app_sets.h"
#include "support/data_files.h"

namespace kbctl {
namespace {

class KbctlSets : public ::testing::Test {
 protected:
  // Resets the input to the given answers. clear() is needed because an earlier call may have read
  // to the end and set eof, which would make the next prompt read nothing.
  int Run(const std::vector<std::string>& args, const std::string& input = "") {
    out.str("");
    err.str("");
    in.str(input);
    in.clear();
    std::vector<std::string> argv{"--dir", dir.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return kbctl::Run(argv, out, err, in, "/nonexistent");
  }
  // A load failure is reported through EXPECT, but the list is still returned, so the caller's
  // comparison runs as well.
  kb::AppSetList List() {
    kb::AppSetList list;
    EXPECT_TRUE(list.Load(dir.path() / kb::kAppSetsFileName));
    return list;
  }

  kb::test::TempDir dir;
  std::ostringstream out, err;
  std::istringstream in;
};

TEST_F(KbctlSets, AddsListsAndRemovesSets) {
  EXPECT_EQ(Run({"sets"}), kExitOk);
  EXPECT_NE(out.str().find("sets (0)"), std::string::npos) << out.str();
  EXPECT_EQ(Run({"sets", "add", "Game", "--exe", "game.exe"}), kExitOk) << err.str();
  // A second add under an existing name appends a matcher to that set rather than making another
  // set, as the expected list shows with Game holding two.
  EXPECT_EQ(Run({"sets", "add", "Game", "--class", "GameWindow", "--title", "Level"}), kExitOk) << err.str();
  EXPECT_EQ(Run({"sets", "add", "Editor", "--class", "editor"}), kExitOk) << err.str();
  // Each matcher is executable, class and title, with empty strings for parts not given. The sets
  // are kept in the order they were first added.
  EXPECT_EQ(List().Sets(), (std::vector<kb::AppSet>{{"Game", {{"game.exe", "", ""}, {"", "GameWindow", "Level"}}},
                                                   {"Editor", {{"", "editor", ""}}}}));
  std::filesystem::create_directories(dir.path() / "records");
  // A set's assignments file lives at AppSetFile under the records folder. One record here gives
  // Game a count of 1.
  kb::test::WriteBytes(kb::AppSetFile(dir.path(), "Game"), "<record code=\"7003a\" />");
  EXPECT_EQ(Run({"--json", "sets", "list"}), kExitOk);
  const auto json = nlohmann::json::parse(out.str());
  EXPECT_EQ(json["sets"][0]["records"], 1);
  // Editor has no assignments file, yet its count must still be a number rather than null.
  EXPECT_TRUE(json["sets"][1]["records"].is_number());

  // Answering "n" refuses removal with exit 1 and leaves both sets saved.
  EXPECT_EQ(Run({"sets", "remove", "Game"}, "n\n"), kExitFailed);
  EXPECT_EQ(List().Sets().size(), 2u);
  EXPECT_EQ(Run({"sets", "remove", "Game"}, "y\n"), kExitOk) << err.str();
  EXPECT_EQ(List().Sets().size(), 1u);
  // Removing a set also deletes its assignments file.
  EXPECT_FALSE(std::filesystem::exists(kb::AppSetFile(dir.path(), "Game"))) << "its assignments stayed behind";
}

TEST_F(KbctlSets, RefusalsSayWhy) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_has;
  } cases[] = {
      {{"sets", "add", "../evil", "--exe", "x"}, kExitFailed, "a character a file name cannot have"},
      {{"sets", "add", "NUL", "--exe", "x"}, kExitFailed, "device name"},
      {{"sets", "add", "Game"}, kExitUsage, "executable name or its window class"},
      {{"sets", "add", "Game", "--title", "x"}, kExitUsage, "executable name or its window class"},
      {{"sets", "add", "Game", "--exe"}, kExitUsage, "--exe needs a value"},
      {{"sets", "add", "Game", "--pid", "4"}, kExitUsage, "unknown option --pid"},
      {{"sets", "remove", "Nothing"}, kExitFailed, "there is no set Nothing"},
      {{"sets", "rename"}, kExitUsage, "needs list, add or remove"},
      {{"focus", "--exe", "x"}, kExitUsage, "only with --simulated"},
  };
  // Each refusal must say why on err. args[1] identifies the failing row.
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.exit_code) << c.args[1];
    EXPECT_NE(err.str().find(c.err_has), std::string::npos) << err.str();
  }
  // No refusal may create the sets file, even the ones that got as far as checking the name.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kb::kAppSetsFileName));
}

TEST_F(KbctlSets, AnUnreadableListIsNeverSavedOver) {
  // A truncated list. Adding must then fail rather than write a new file that would lose the sets
  // it held.
  kb::test::WriteBytes(dir.path() / kb::kAppSetsFileName, "<appsets><set name=");
  EXPECT_EQ(Run({"sets", "add", "Game", "--exe", "game"}), kExitFailed);
  EXPECT_NE(err.str().find("cannot be read"), std::string::npos);
  EXPECT_EQ(kb::test::ReadBytes(dir.path() / kb::kAppSetsFileName), "<appsets><set name=");
  // Listing an unreadable file also fails, rather than showing an empty list.
  EXPECT_EQ(Run({"sets"}), kExitFailed);
}

TEST_F(KbctlSets, FocusNamesTheSetInEffect) {
  ASSERT_EQ(Run({"sets", "add", "Browser", "--class", "firefox"}), kExitOk);
  // The set's class "firefox" equals neither the given executable nor the given class exactly, yet
  // Browser must be named as in effect.
  EXPECT_EQ(Run({"--simulated", "focus", "--exe", "firefox-bin", "--class", "Firefox", "--title", "News"}), kExitOk);
  EXPECT_NE(out.str().find("set in effect: Browser"), std::string::npos) << out.str();
  // An executable that matches no set gives a JSON null for "set". The source is reported as
  // simulated.
  EXPECT_EQ(Run({"--simulated", "--json", "focus", "--exe", "editor"}), kExitOk);
  const auto json = nlohmann::json::parse(out.str());
  EXPECT_EQ(json["source"], "simulated");
  EXPECT_TRUE(json["set"].is_null());
}

}  // namespace
}  // namespace kbctl
