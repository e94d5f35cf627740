#include "keys/assignment_record.h"

#include <string>

#include "keys/key_usage.h"

namespace kb {

std::optional<KeyRecord> BuildAssignmentRecord(const MacroLibrary& library, const AppConfig& config,
                                               KeyCode code, std::string_view key_name) {
  const MacroSettings& s = library.settings();
  KeyRecord record;
  record.code = code;
  record.type = s.type;
  record.name = key_name;
  record.repeat = 1;
  switch (static_cast<AssignmentType>(s.type)) {
    case AssignmentType::Macro: {
      // A negative index would stand for the current group in the library's
      // lookup; here it is simply out of range.
      const MacroGroup* group = s.group >= 0 ? library.GetGroup(s.group) : nullptr;
      if (group == nullptr) return std::nullopt;
      record.group = group->name;
      record.play = static_cast<std::int32_t>(PlayMode::Macro);
      record.repeat = s.repeat;
      record.items = group->events();
      return record;
    }
    case AssignmentType::SingleKey:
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
      const ComboKeyEntry* entry = config.ComboKey(s.function);
      if (entry == nullptr || entry->steps.empty()) return std::nullopt;
      record.group = entry->name;
      record.play = static_cast<std::int32_t>(PlayMode::Combination);
      for (const ComboStep& step : entry->steps)
        record.items.push_back({static_cast<KeyCode>(step.code), 1, static_cast<std::uint32_t>(step.delay) + 1u, {}});
      for (const ComboStep& step : entry->steps)
        record.items.push_back({static_cast<KeyCode>(step.code), 0, static_cast<std::uint32_t>(step.delay), {}});
      return record;
    }
  }
  return std::nullopt;
}

}  // namespace kb
