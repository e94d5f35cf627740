#pragma once
// Key assignments per application. record.xml holds the set for all other
// applications; each application set is a file of the same format,
// records/NAME.xml in the data folder, and appsets.xml lists the sets in
// the order they are tried, each with the windows it applies to:
//
//   <?xml version="1.0"?>
//   <appsets>
//   	<set name="Firefox">
//   		<match executable="firefox" class="" title="" />
//   	</set>
//   </appsets>
//
// A match holds when every field it gives holds (executable and class
// equal, title contained; all without regard to ASCII case); a match must
// give an executable or a class.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/focus.h"

namespace kb {

inline constexpr char kAppSetsFileName[] = "appsets.xml";
inline constexpr char kAppSetFolderName[] = "records";
// Longest set name, in bytes of UTF-8: well within every file system's
// limit on a name once ".xml" and ".unreadable" are added.
inline constexpr std::size_t kMaxSetNameBytes = 64;

struct AppMatch {
  std::string executable;    // file name of the process image ("firefox", "game.exe")
  std::string window_class;  // X11 class, Wayland app id or Windows window class
  std::string title;         // a part of the window title; empty: any title
  bool operator==(const AppMatch&) const = default;
};

struct AppSet {
  std::string name;  // also the file name of its records
  std::vector<AppMatch> matches;
  bool operator==(const AppSet&) const = default;
};

// Whether `match` takes `window`. A match without executable and class
// takes nothing.
bool Matches(const AppMatch& match, const os::FocusedWindow& window);

// Why a set name cannot be used; kNone when it can.
enum class SetNameProblem {
  kNone,
  kEmpty,
  kTooLong,
  kBadCharacter,  // folder separators, characters Windows refuses in names, control characters
  kDots,          // ".", "..", or a name ending in a dot or a blank
  kReserved,      // a device name on Windows (CON, NUL, COM1, ...)
  kTaken,         // another set has it (case does not count: Windows folders ignore it)
};
// A name is a file name in the data folder: it may never lead out of it.
SetNameProblem CheckSetName(std::string_view name);
// The reason as one English sentence for the window and kbctl.
std::string_view SetNameProblemText(SetNameProblem problem);

// Why a match cannot be used; empty when it can.
std::string_view MatchProblem(const AppMatch& match);

// The file holding `name`'s records under `data_folder`.
std::filesystem::path AppSetFile(const std::filesystem::path& data_folder, std::string_view name);

// appsets.xml and the sets it lists. Not locked: the window's thread owns
// the program's copy (kbctl its own).
class AppSetList {
 public:
  // Remembers `file`, then reads it. A missing file is an empty list (true);
  // a file that cannot be read leaves the list empty and gives false.
  bool Load(const std::filesystem::path& file);
  bool LoadFromText(std::string_view text);
  // Writes the list to the remembered file atomically; false when that fails.
  bool Save() const;
  std::string ToText() const;
  const std::filesystem::path& path() const { return path_; }

  const std::vector<AppSet>& Sets() const { return sets_; }
  const AppSet* Find(std::string_view name) const;
  // The first set, in list order, with a match that takes `window`.
  const AppSet* SetFor(const os::FocusedWindow& window) const;

  // Appends a set; refused (list unchanged) when its name cannot be used
  // or is taken. Matches that cannot be used are refused by the caller.
  SetNameProblem Add(AppSet set);
  bool Remove(std::string_view name);
  SetNameProblem Rename(std::string_view from, std::string_view to);
  // Adds `match` to the set `name`; false when there is no such set.
  bool AddMatch(std::string_view name, const AppMatch& match);

 private:
  SetNameProblem Usable(std::string_view name, const AppSet* except) const;

  std::filesystem::path path_;
  std::vector<AppSet> sets_;
};

}  // namespace kb
