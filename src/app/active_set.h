#pragma once
// Puts a set of key assignments into effect: its records replace the
// playback store's in one step, playback stops (releasing what it pressed)
// and the filter driver gets the new table of bound keys.
//
//   ActiveSet active(store, engine, monitor, folders.RecordFile(), folders.data);
//   const SetSwitchOutcome outcome = active.Switch("Firefox");
//   if (!outcome.read) ...say that the set's file could not be read (outcome.kept)...
//
// The thread that owns the window calls it; key events may arrive on the
// monitor's thread meanwhile.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_record_store.h"

namespace kb {
class KeyEventMonitor;
class PlaybackEngine;
}  // namespace kb

namespace kb::app {

struct SetSwitchOutcome {
  std::string name;  // the set now in effect; empty: all other applications
  // False when the set's file exists but could not be read: the
  // assignments for all other applications play instead.
  bool read = true;
  std::optional<std::filesystem::path> kept;  // the unreadable file's bytes, kept beside it
};

class ActiveSet {
 public:
  // `store` is the one the engine scans; `default_file` is record.xml, the
  // sets' files lie under `data_folder`.
  ActiveSet(KeyRecordStore& store, PlaybackEngine& engine, KeyEventMonitor& monitor,
            std::filesystem::path default_file, std::filesystem::path data_folder);

  SetSwitchOutcome Switch(std::string_view name);
  // The set in effect was edited: `records` replace what plays.
  void Refresh(std::vector<KeyRecord> records);
  const std::string& Name() const { return name_; }
  // The file of set `name` (record.xml for the empty name).
  std::filesystem::path FileOf(std::string_view name) const;

 private:
  KeyRecordStore& store_;
  PlaybackEngine& engine_;
  KeyEventMonitor& monitor_;
  std::filesystem::path default_file_;
  std::filesystem::path data_folder_;
  std::string name_;
};

// The records of `file`: none when it is missing; nothing when it exists
// but cannot be read.
std::optional<std::vector<KeyRecord>> ReadSetFile(const std::filesystem::path& file);

}  // namespace kb::app
