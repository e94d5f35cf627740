// kbkeyguard.exe: started by the user-mode virtual keyboard, it waits for
// the program that started it and releases the keys that program still
// held when it ended (a crash, a kill). It opens no window and reads no
// file; its arguments are the handles it inherited: the program, and the
// shared memory that says what is held.
#include <string_view>

#include "platform/os/windows/win_key_guard.h"

int main() {
  // The arguments after the program's own (possibly quoted) name.
  std::wstring_view line = ::GetCommandLineW();
  if (!line.empty() && line.front() == L'"') {
    const std::size_t close = line.find(L'"', 1);
    line.remove_prefix(close == std::wstring_view::npos ? line.size() : close + 1);
  } else {
    const std::size_t space = line.find(L' ');
    line.remove_prefix(space == std::wstring_view::npos ? line.size() : space);
  }
  while (!line.empty() && line.front() == L' ') line.remove_prefix(1);
  return kb::os::win::RunKeyGuard(line);
}
