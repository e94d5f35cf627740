// Fallback for platforms without their own implementation: the standard
// library cannot force the bytes to the disk, so this flushes what it can
// before the rename.
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/os/atomic_file.h"

namespace kb::os {
namespace {

std::filesystem::path TempPathBeside(const std::filesystem::path& file) {
  std::random_device random;
  std::filesystem::path temp = file;
  temp += ".tmp" + std::to_string(random());
  return temp;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  if (file.empty() || !file.has_filename()) return false;
  const std::filesystem::path temp = TempPathBeside(file);
  std::error_code ec;
  if (std::filesystem::exists(temp, ec)) return false;
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      ok = static_cast<bool>(out);
    }
  }
  if (ok) {
    std::filesystem::rename(temp, file, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(temp, ec);
  return ok;
}

}  // namespace kb::os
