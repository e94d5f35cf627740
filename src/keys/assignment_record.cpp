/*
 * Converts between the assignment dialog's settings, held in the MacroLibrary, and the KeyRecord
 * stored for a key. BuildAssignmentRecord reads the settings and builds a record for one of four
 * assignment types, giving nullopt when the chosen group, media key or combination cannot be
 * found. ChoiceFromRecord goes the other way, pointing the settings back at the entries a stored
 * record names. Combinations are stored as all presses, then all releases, with each press delay
 * stored plus one; OwnComboFromRecord takes that one off again.
 */
#include "keys/assignment_record.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "keys/combo_recorder.h"
#include "keys/key_usage.h"

namespace kb {

// Keeps the four listed play modes. Any other value, DirectKey and Combination included, becomes
// Macro.
std::int32_t MacroPlayMode(std::int32_t play) {
  switch (static_cast<PlayMode>(play)) {
    case PlayMode::WhileHeld:
    case PlayMode::Toggle:
    case PlayMode::UntilOtherKey:
    case PlayMode::UntilAnyKey:
      return play;
    default:
      return static_cast<std::int32_t>(PlayMode::Macro);
  }
}

std::optional<KeyRecord> BuildAssignmentRecord(const MacroLibrary& library, const AppConfig& config,
                                               KeyCode code, std::string_view key_name) {
  const MacroSettings& s = library.settings();
  KeyRecord record;
  record.code = code;
  record.type = s.type;
  record.name = key_name;
  // Only a macro overrides this repeat count.
  record.repeat = 1;
  switch (static_cast<AssignmentType>(s.type)) {
    case AssignmentType::Macro: {
      // A negative index would stand for the current group in the library's
      // lookup; here it is simply out of range.
      const MacroGroup* group = s.group >= 0 ? library.GetGroup(s.group) : nullptr;
      if (group == nullptr) return std::nullopt;
      record.group = group->name;
      record.play = MacroPlayMode(s.play);
      record.repeat = s.repeat;
      record.items = group->events();
      return record;
    }
    case AssignmentType::SingleKey:
      // A single key never fails: its group name is whatever FindKeyUsage gives for the code.
      record.group = FindKeyUsage(s.skcode).name;
      record.play = static_cast<std::int32_t>(PlayMode::DirectKey);
      record.items = {MacroEvent{s.skcode, 0, 0, {}}};
      return record;
    case AssignmentType::MediaKey: {
      const MediaKeyEntry* entry = config.MediaKey(s.media);
      if (entry == nullptr) return std::nullopt;
      record.group = entry->name;
      record.play = static_cast<std::int32_t>(PlayMode::DirectKey);
      record.items = {MacroEvent{entry->code, 0, 0, {}}};
      return record;
    }
    case AssignmentType::KeyCombination: {
      std::vector<ComboStep> own;
      const std::vector<ComboStep>* steps = nullptr;
      // kOwnCombination means the user's own combination text. Any other value is looked up as an
      // entry of the settings, and an unknown one leaves steps null.
      if (s.function == kOwnCombination) {
        own = ParseComboCode(s.combo);
        steps = &own;
        record.group = ComboName(own);
      } else if (const ComboKeyEntry* entry = config.ComboKey(s.function)) {
        steps = &entry->steps;
        record.group = entry->name;
      }
      if (steps == nullptr || steps->empty()) return std::nullopt;
      record.play = static_cast<std::int32_t>(PlayMode::Combination);
      // Example: steps Ctrl (delay 0) and C (delay 50) give Ctrl press with delay 1, C press with
      // delay 51, Ctrl release with delay 0, and C release with delay 50.
      for (const ComboStep& step : *steps)
        record.items.push_back({static_cast<KeyCode>(step.code), 1, static_cast<std::uint32_t>(step.delay) + 1u, {}});
      for (const ComboStep& step : *steps)
        record.items.push_back({static_cast<KeyCode>(step.code), 0, static_cast<std::uint32_t>(step.delay), {}});
      return record;
    }
  }
  // A type outside the four handled ones gives no record.
  return std::nullopt;
}

namespace {

// Matches by group name, so a recorded combination whose name equals an entry's name is read back
// as that entry.
bool FindComboEntry(const KeyRecord& record, const AppConfig& config, MacroSettings& s) {
  for (std::size_t i = 0; i < config.combo_keys().size(); ++i) {
    if (config.combo_keys()[i].name != record.group) continue;
    s.function = static_cast<std::int32_t>(i);
    return true;
  }
  return false;
}

// A combination that is none of the settings' entries was recorded by the
// user: its presses give the steps back (each press waits its delay + 1).
void OwnComboFromRecord(const KeyRecord& record, MacroSettings& s) {
  std::vector<ComboStep> steps;
  for (const MacroEvent& event : record.items) {
    if (event.state == 0) continue;
    // A press stored with delay 0 gives 0 rather than wrapping below zero.
    const std::uint32_t delay = event.delay > 0 ? event.delay - 1 : 0;
    steps.push_back({static_cast<std::int32_t>(UsageId(event.code)), static_cast<std::int32_t>(std::min<std::uint32_t>(delay, INT32_MAX))});
  }
  // With no presses, the settings, function included, are left as they were.
  if (steps.empty()) return;
  s.combo = ComboCodeText(steps);
  s.function = kOwnCombination;
}

}  // namespace

void ChoiceFromRecord(const KeyRecord& record, const AppConfig& config, MacroLibrary& library) {
  MacroSettings& s = library.settings();
  const auto& groups = library.groups();
  switch (static_cast<AssignmentType>(record.type)) {
    case AssignmentType::Macro:
      // The last group with this name wins. When no group has the name, s.group keeps its old
      // value.
      for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].name == record.group) s.group = static_cast<std::int32_t>(i);
      s.play = record.play;
      s.repeat = record.repeat;
      break;
    case AssignmentType::SingleKey:
      if (!record.items.empty()) s.skcode = record.items.front().code;
      break;
    case AssignmentType::MediaKey:
      // The media key is found by its code, not its name; the last entry with the code wins.
      for (std::size_t i = 0; i < config.media_keys().size(); ++i)
        if (!record.items.empty() && config.media_keys()[i].code == record.items.front().code)
          s.media = static_cast<std::int32_t>(i);
      break;
    case AssignmentType::KeyCombination:
      if (!FindComboEntry(record, config, s)) OwnComboFromRecord(record, s);
      break;
    default:
      return;  // an unknown kind leaves the dialog where the user left it
  }
  // The type is set only for the four known kinds, so the dialog stays consistent with the fields
  // set above.
  s.type = record.type;
}

}  // namespace kb
