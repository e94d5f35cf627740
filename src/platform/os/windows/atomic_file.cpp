// Durable replacement on Windows: the temporary file is written through a
// handle of its own, flushed with FlushFileBuffers, and moved over the data
// file with MOVEFILE_WRITE_THROUGH, which returns only once the move is on
// the disk. Paths stay wide from end to end.
#include "platform/os/atomic_file.h"

#include <limits>
#include <random>
#include <string>

#include "platform/os/windows/win_text.h"

namespace kb::os {
namespace {

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A new temporary file beside `file`, created exclusively so that no other
// writer's temporary is ever taken over.
win::UniqueHandle CreateTempBeside(const std::filesystem::path& file, std::filesystem::path& temp) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = file;
    temp += L".tmp" + std::to_wstring(random());
    win::UniqueHandle handle(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle) return handle;
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return {};
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  if (file.empty() || !file.has_filename()) return false;
  std::filesystem::path temp;
  win::UniqueHandle out = CreateTempBeside(file, temp);
  if (!out) return false;
  bool ok = WriteAll(out.get(), bytes) && ::FlushFileBuffers(out.get());
  out.reset();
  if (ok) {
    ok = ::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  }
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace kb::os
