#pragma once
#include <filesystem>
#include <system_error>

namespace kb::os {

// Data files are read only when they are ordinary files: a folder, a pipe or
// a device standing at the path would otherwise be read as one (a pipe can
// block for ever, a folder reports a nonsense size).
inline bool IsPlainFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

}  // namespace kb::os
