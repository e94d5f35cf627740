/*
 * Reads a set's records from its file. When that file cannot be read, it keeps a copy of the bytes
 * and falls back to the default file's records. Switch and Refresh both replace the shared store's
 * contents inside the engine's StopAndChange and only then send the store's bound keys to the
 * monitor. name_ holds the requested set, so Refresh knows which file the records belong to.
 */
#include "app/active_set.h"

#include <system_error>

#include "app/unreadable_copy.h"
#include "drivers/key_event_monitor.h"
#include "keys/app_sets.h"
#include "playback/playback_engine.h"

namespace kb::app {

std::optional<std::vector<KeyRecord>> ReadSetFile(const std::filesystem::path& file) {
  std::error_code ec;
  // A file known to be missing is an empty set; if the existence check fails, Load's result
  // decides instead.
  if (!std::filesystem::exists(file, ec) && !ec) return std::vector<KeyRecord>{};
  KeyRecordStore reader;
  if (!reader.Load(file)) return std::nullopt;
  return reader.Snapshot();
}

ActiveSet::ActiveSet(KeyRecordStore& store, PlaybackEngine& engine, KeyEventMonitor& monitor,
                     std::filesystem::path default_file, std::filesystem::path data_folder)
    : store_(store),
      engine_(engine),
      monitor_(monitor),
      default_file_(std::move(default_file)),
      data_folder_(std::move(data_folder)) {}

std::filesystem::path ActiveSet::FileOf(std::string_view name) const {
  return name.empty() ? default_file_ : AppSetFile(data_folder_, name);
}

SetSwitchOutcome ActiveSet::Switch(std::string_view name) {
  SetSwitchOutcome outcome;
  outcome.name = std::string(name);
  std::filesystem::path file = FileOf(name);
  std::optional<std::vector<KeyRecord>> records = ReadSetFile(file);
  if (!records) {
    // Its bytes are kept before anything can save over them; meanwhile the
    // keys act as everywhere else rather than not at all.
    outcome.read = false;
    outcome.kept = KeepUnreadableCopy(file);
    // The store is then paired with the default file and its records.
    file = default_file_;
    records = ReadSetFile(file);
    // If the default file is unreadable too, an empty list plays.
    if (!records) records.emplace();
  }
  engine_.StopAndChange([&] { store_.Replace(file, std::move(*records)); });
  monitor_.SendBoundKeys(store_);
  // The requested name is stored even after a fallback.
  name_ = outcome.name;
  return outcome;
}

void ActiveSet::Refresh(std::vector<KeyRecord> records) {
  // FileOf(name_) ties the records to the file of the set in effect, record.xml for the empty
  // name.
  engine_.StopAndChange([&] { store_.Replace(FileOf(name_), std::move(records)); });
  monitor_.SendBoundKeys(store_);
}

}  // namespace kb::app
