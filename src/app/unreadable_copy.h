#pragma once
// A data file that exists but cannot be read starts the program with
// defaults, and the first change saves over it: whatever the user could
// still have recovered from it by hand would be gone. Before that can
// happen, its bytes are kept beside it under the name NAME.unreadable.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kb {

// Copies the ordinary file `file` to "<file>.unreadable" (replacing an older
// copy, written atomically) and returns the copy's path; nothing when there
// is no such file or the copy could not be written.
std::optional<std::filesystem::path> KeepUnreadableCopy(const std::filesystem::path& file);

// Copies the ordinary file `file` to "<file><suffix>" the same way (a copy
// the user can go back to before an action that erases the file's content).
std::optional<std::filesystem::path> KeepCopy(const std::filesystem::path& file, std::string_view suffix);

}  // namespace kb
