#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "contracts/key_code.h"
#include "macros/macro_event.h"

namespace kb {

// How a key record's events play when its key is pressed. Other values in
// a record mean the key does nothing.
enum class PlayMode : std::int32_t {
  DirectKey = 1,      // the first event's key goes down and up with the key
  Combination = 2,    // plays the events `repeat` times
  WhileHeld = 3,      // plays endlessly until the key is released
  Toggle = 4,         // plays endlessly until the key is pressed again
  UntilOtherKey = 5,  // plays endlessly until another key is pressed
  UntilAnyKey = 6,    // plays endlessly until any key is pressed
  Macro = 8,          // plays the events `repeat` times
};

// The software assignment of one keyboard key.
struct KeyRecord {
  KeyCode code = 0;         // the assigned key; identifies the record
  std::int32_t type = 0;    // AssignmentType, kept for the editor
  std::int32_t play = 0;    // PlayMode, possibly an unknown value
  std::int32_t repeat = 0;  // play count for the counting modes
  std::string name;         // the key's display name (UTF-8)
  std::string group;        // what is assigned, by name; may be empty
  std::vector<MacroEvent> items;
  bool operator==(const KeyRecord&) const = default;
};

// The ordered list of key records and record.xml. Changed on the UI thread,
// scanned on the key event thread: every access holds the store's lock.
class KeyRecordStore {
 public:
  // The process-wide store, created empty on first use and never destroyed.
  static KeyRecordStore& Instance();

  // Remembers `file` as the store's file (an empty path: false, no change),
  // then reads it. On success the records are replaced by the file's; on
  // failure they stay as they were and the result is false.
  bool Load(const std::filesystem::path& file);
  // Replaces the records by those of a document in memory; path untouched.
  bool LoadFromText(std::string_view text);
  // Writes every record to the remembered file atomically; false when that
  // fails (the old file and the records are then kept).
  bool Save() const;
  // The bytes Save writes.
  std::string ToText() const;
  std::filesystem::path path() const;

  // Overwrites the first record with the same code, keeping its position, or
  // appends. Does not save.
  void AddOrReplace(const KeyRecord& record);
  // Removes the first record with `code`; false when none. Does not save.
  bool Remove(KeyCode code);
  // Removes every record. Does not save.
  void Clear();
  // Puts another file and its records in place of these in one step: a
  // scan sees the old records or the new ones, never a mix. Does not save.
  void Replace(std::filesystem::path file, std::vector<KeyRecord> records);

  std::size_t Count() const;
  // A copy of the first record with `code`.
  std::optional<KeyRecord> Find(KeyCode code) const;
  // A copy of all records in order.
  std::vector<KeyRecord> Snapshot() const;

  // Calls `visit` with each record in order while holding the lock for the
  // whole scan, so no change can come between two records. When `visit`
  // returns bool, false ends the scan. `visit` must not call back into the
  // store; whatever it keeps beyond the scan it must copy.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    std::lock_guard lock(mutex_);
    for (const KeyRecord& record : records_) {
      if constexpr (std::is_same_v<std::invoke_result_t<Visit&, const KeyRecord&>, bool>) {
        if (!visit(record)) break;
      } else {
        visit(record);
      }
    }
  }

 private:
  mutable std::mutex mutex_;       // guards path_ and records_
  mutable std::mutex save_mutex_;  // keeps saves in order without blocking scans on the disk
  mutable std::string save_buffer_;  // the last save's text, reused; under save_mutex_
  std::filesystem::path path_;
  std::vector<KeyRecord> records_;
};

}  // namespace kb
