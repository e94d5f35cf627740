#include "app/unreadable_copy.h"

#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/atomic_file.h"
#include "platform/os/file_checks.h"

namespace kb {

std::optional<std::filesystem::path> KeepUnreadableCopy(const std::filesystem::path& file) {
  return KeepCopy(file, ".unreadable");
}

std::optional<std::filesystem::path> KeepCopy(const std::filesystem::path& file, std::string_view suffix) {
  if (!os::IsPlainFile(file)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  std::filesystem::path copy = file;
  copy += std::string(suffix);
  if (!os::WriteFileAtomically(copy, bytes)) return std::nullopt;
  return copy;
}

}  // namespace kb
