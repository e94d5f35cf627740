#pragma once
// Keys typed through SendInput stay down in the system when the program
// that typed them dies before their release (the system keeps the key
// state; nothing of the program runs any more). The key guard is a small
// process that waits for the program's end and then releases whatever the
// program's user-mode keyboard still held, as that keyboard wrote it into
// memory shared with the guard before each change.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/virtual_output.h"
#include "platform/os/windows/win_text.h"

namespace kb::os::win {

// The guard program beside the running executable.
inline constexpr wchar_t kKeyGuardProgram[] = L"kbkeyguard.exe";
std::filesystem::path KeyGuardBesideExecutable();

class KeyGuard {
 public:
  // Starts `program` watching this process; without a program (or when it
  // cannot start) nothing watches and Active() is false.
  explicit KeyGuard(const std::filesystem::path& program);
  ~KeyGuard();  // ends the watcher: its owner released everything itself
  KeyGuard(const KeyGuard&) = delete;
  KeyGuard& operator=(const KeyGuard&) = delete;

  bool Active() const { return static_cast<bool>(process_); }
  // What is held from now on (written before the change is typed).
  void Record(const VirtualOutputDecoder& held);

 private:
  UniqueHandle mapping_;
  void* view_ = nullptr;
  UniqueHandle process_;
};

// The guard program's work, from its arguments ("PROCESS MAPPING", the
// values of the two handles it inherited): waits for that process to end,
// then releases what the mapping says it held.
// The exit code: 0 when it released (or nothing was held), 2 for bad
// arguments.
int RunKeyGuard(std::wstring_view arguments);

}  // namespace kb::os::win
