#pragma once
// What a key assignment made in the macro dialog stores: the key record
// built from the choice the dialog leaves in the macro library.

#include <optional>
#include <string_view>

#include "app/app_config.h"
#include "keys/key_record_store.h"
#include "macros/macro_library.h"

namespace kb {

// The record for the key `code` named `key_name`, by the library's "type":
//   0 macro         the group at "group": its name, play Macro, "repeat",
//                   copies of its events;
//   1 single key    the catalogue name of "skcode", DirectKey, one release
//                   event of "skcode";
//   2 media key     the media entry at "media": its name, DirectKey, one
//                   release event of its code;
//   3 combination   the combination at "function" (at least one step): its
//                   name, Combination, every step pressed with its delay
//                   + 1, then every step released with its delay, in the
//                   same order.
// Nothing when the index is out of range, the combination has no steps or
// the type is unknown. The record holds copies: later edits of the group or
// of the settings do not reach it.
std::optional<KeyRecord> BuildAssignmentRecord(const MacroLibrary& library, const AppConfig& config,
                                               KeyCode code, std::string_view key_name);

}  // namespace kb
