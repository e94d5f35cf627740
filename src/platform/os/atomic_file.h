#pragma once
#include <filesystem>
#include <string_view>

namespace kb::os {

// Replaces `file` with `bytes` so that a crash, a kill or a full disk never
// leaves a half-written file: the bytes go to a temporary file in the same
// folder, are flushed to the disk, and only then renamed over `file`. On any
// failure `file` is left as it was, the temporary file is removed and the
// result is false. A new file is readable and writable by its owner only;
// a replaced file keeps its permission bits (and, where the process may set
// it, its owner).
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace kb::os
