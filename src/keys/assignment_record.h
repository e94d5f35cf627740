#pragma once
// What a key assignment made in the macro dialog stores: the key record
// built from the choice the dialog leaves in the macro library.

#include <optional>
#include <string_view>

#include "datafiles/app_config.h"
#include "keys/key_record_store.h"
#include "macros/macro_library.h"

namespace kb {

// The record for the key `code` named `key_name`, by the library's "type":
//   0 macro         the group at "group": its name, the play mode of
//                   "play" (MacroPlayMode), "repeat", copies of its events;
//   1 single key    the catalogue name of "skcode", DirectKey, one release
//                   event of "skcode";
//   2 media key     the media entry at "media": its name, DirectKey, one
//                   release event of its code;
//   3 combination   the combination at "function" (at least one step): its
//                   name, Combination; "function" kOwnCombination: the
//                   steps the user recorded ("combo"), named by ComboName; every step pressed with its delay
//                   + 1, then every step released with its delay, in the
//                   same order.
// Nothing when the index is out of range, the combination has no steps or
// the type is unknown. The record holds copies: later edits of the group or
// of the settings do not reach it.
// The play mode a macro assignment stores for the library's "play": the
// endless modes (WhileHeld, Toggle, UntilOtherKey, UntilAnyKey) as they
// are, anything else Macro (played "repeat" times).
std::int32_t MacroPlayMode(std::int32_t play);

std::optional<KeyRecord> BuildAssignmentRecord(const MacroLibrary& library, const AppConfig& config,
                                               KeyCode code, std::string_view key_name);

// The dialog's choice for a key that has `record`, so that the dialog opens
// on what the key does now: the record's kind, and its group (found by
// name), play mode and repeat, its single key, or the media or combination
// entry it came from. A value that cannot be found again stays as it was.
void ChoiceFromRecord(const KeyRecord& record, const AppConfig& config, MacroLibrary& library);

}  // namespace kb
