#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "macros/macro_event.h"

namespace pugi {
class xml_document;
}

namespace kb {

// How the macro dialog's choice becomes a key assignment.
enum class AssignmentType : std::int32_t {
  Macro = 0,
  SingleKey = 1,
  MediaKey = 2,
  KeyCombination = 3
};

// How recording measures the delay after each event.
enum class DelayMode : std::int32_t { Real = 0, Fixed = 1, None = 2 };

// A named macro: events in playing order. Changes here are written by the
// library's next save.
class MacroGroup {
 public:
  MacroGroup() = default;
  explicit MacroGroup(std::string name, std::vector<MacroEvent> events = {})
      : name(std::move(name)), events_(std::move(events)) {}

  std::string name;  // any text, may be empty, need not be unique

  const std::vector<MacroEvent>& events() const { return events_; }
  int EventCount() const { return static_cast<int>(events_.size()); }
  // The event at `index`, or nullptr outside 0 .. count-1.
  const MacroEvent* GetEvent(int index) const;
  MacroEvent* GetEvent(int index);
  void AppendEvent(const MacroEvent& event) { events_.push_back(event); }
  // Ignores an index outside the range.
  void DeleteEvent(int index);
  // False when there was nothing to remove.
  bool ClearEvents();
  // Exchange with the neighbour; false (and no change) at the ends.
  bool MoveEventUp(int index);
  bool MoveEventDown(int index);

  bool operator==(const MacroGroup&) const = default;

 private:
  std::vector<MacroEvent> events_;
};

// The values the macro dialog remembers between openings. Kept as the
// integers the file holds: out-of-range values stay until the dialog
// corrects them.
struct MacroSettings {
  std::int32_t type = 0;      // AssignmentType
  std::int32_t repeat = 1;    // repeat count of a macro assignment
  std::int32_t delay = 10;    // fixed recording delay, milliseconds
  std::int32_t mode = 0;      // DelayMode
  std::int32_t media = 0;     // index into the settings' media keys
  std::int32_t function = 0;  // index into the settings' combination keys; -1: "combo"
  std::uint32_t skcode = 0;   // KeyCode of the single key
  std::int32_t group = 0;     // index of the current group, may be out of range
  std::int32_t play = 0;      // how a macro assignment plays (PlayMode); others: repeated
  std::string combo;          // a combination the user recorded, as config.xml writes steps
  bool operator==(const MacroSettings&) const = default;
};

// The macro library and macro.xml. Used from the UI thread only.
class MacroLibrary {
 public:
  // The process-wide library, created with defaults on first use and never
  // destroyed.
  static MacroLibrary& Instance();

  // Every value to its default, no groups. Does not save.
  void Reset();
  // Remembers `file` as the library's path, then reads it. On failure the
  // groups and values stay as they were and the result is false.
  bool Load(const std::filesystem::path& file);
  // Reads a document already in memory (the path is not touched).
  bool LoadFromText(std::string_view text);
  // Writes the whole library to the path atomically; false when that fails
  // (the old file is then kept).
  bool Save() const;
  // The bytes Save writes.
  std::string ToText() const;

  const std::filesystem::path& path() const { return path_; }
  MacroSettings& settings() { return settings_; }
  const MacroSettings& settings() const { return settings_; }

  int GroupCount() const { return static_cast<int>(groups_.size()); }
  const std::vector<MacroGroup>& groups() const { return groups_; }
  // Direct access for bulk changes (import, tests); nothing is saved.
  std::vector<MacroGroup>& mutable_groups() { return groups_; }
  // A negative index stands for the current group (settings().group);
  // nullptr when the index is out of range.
  MacroGroup* GetGroup(int index);
  const MacroGroup* GetGroup(int index) const;
  // Appends an empty group named "Group N" (first unused N from the count
  // up), then saves. Returns its index.
  int AddGroup();
  // Removes the group and saves; false for an index out of range.
  bool DeleteGroup(int index);
  // Sets a different name and saves; false (no save) for an index out of
  // range or an unchanged name.
  bool RenameGroup(int index, std::string_view name);

 private:
  void Fill(const pugi::xml_document& doc);

  std::filesystem::path path_;
  MacroSettings settings_;
  std::vector<MacroGroup> groups_;
};

}  // namespace kb
