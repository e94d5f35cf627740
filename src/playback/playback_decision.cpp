/*
 * Stateless decision helpers for the playback engine. They work out how many passes a record
 * plays, what the playing record's mode does with a key event, and which of a key's records
 * forward keys or start playback. Callers pass in copies of the current record's code and mode, so
 * nothing here takes a lock.
 */
#include "playback/playback_decision.h"

#include "contracts/filter_protocol.h"

namespace kb {

namespace {
// A value outside PlayMode falls to default and counts as not endless.
bool IsEndless(std::int32_t play) {
  switch (static_cast<PlayMode>(play)) {
    case PlayMode::WhileHeld:
    case PlayMode::Toggle:
    case PlayMode::UntilOtherKey:
    case PlayMode::UntilAnyKey:
      return true;
    default:
      return false;
  }
}

bool StartsPlayback(std::int32_t play) {
  return IsEndless(play) || play == static_cast<std::int32_t>(PlayMode::Combination) ||
         play == static_cast<std::int32_t>(PlayMode::Macro);
}
}  // namespace

// Worked cases: a Toggle record with repeat 3 gives kEndlessPasses, a Macro with repeat -2 also
// gives kEndlessPasses, and a Macro with repeat 0 gives 0 passes.
int PassCount(std::int32_t play, std::int32_t repeat) {
  if (IsEndless(play) || repeat < 0) return kEndlessPasses;
  return repeat;
}

CurrentRule RuleOfCurrent(const CurrentPlay& current, KeyCode key, bool pressed) {
  // A key the filter did not name is some key other than the playing one,
  // whose key is bound and so always named.
  const bool same = !IsAnonymousKey(key) && key == current.code;
  switch (static_cast<PlayMode>(current.play)) {
    case PlayMode::WhileHeld:
      return !pressed && same ? CurrentRule::kStop : CurrentRule::kNone;
    case PlayMode::Toggle:
      return pressed && same ? CurrentRule::kStop : CurrentRule::kNone;
    case PlayMode::UntilOtherKey:
      if (!pressed) return CurrentRule::kNone;
      return same ? CurrentRule::kSwallow : CurrentRule::kStopAndClear;
    case PlayMode::UntilAnyKey:
      return pressed ? CurrentRule::kStopAndClear : CurrentRule::kNone;
    default:
      return CurrentRule::kNone;
  }
}

KeyEventPlan PlanKeyEvent(const std::vector<KeyRecord>& records, bool pressed) {
  KeyEventPlan plan;
  for (const KeyRecord& record : records) {
    if (record.play == static_cast<std::int32_t>(PlayMode::DirectKey)) {
      // Only the first item's code is forwarded, and a DirectKey record without items forwards
      // nothing.
      if (!record.items.empty()) plan.forwarded.push_back(record.items.front().code);
    } else if (pressed && StartsPlayback(record.play)) {
      // Each later starting record overwrites this one, so the store's last one wins.
      plan.start = record;
    }
  }
  return plan;
}

}  // namespace kb
