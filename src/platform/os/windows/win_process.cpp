#include "platform/os/windows/win_process.h"

#include <string>

#include "platform/os/windows/win_text.h"

namespace kb::os::win {

bool WinProcessRunner::RunAndWait(std::string_view program, std::string_view command_line) {
  // Whether the process was created; how it ended is the caller's to judge
  // by other means.
  return RunForExitCode(program, command_line).has_value();
}

std::optional<std::uint32_t> WinProcessRunner::RunForExitCode(std::string_view program,
                                                              std::string_view command_line) {
  if (program.empty() || HasNul(program) || HasNul(command_line)) return std::nullopt;
  const std::wstring application = Widen(program);
  // CreateProcessW may write into the command line: it gets a copy.
  std::wstring line = Widen(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION created{};
  if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &created)) {
    return std::nullopt;
  }
  UniqueHandle process(created.hProcess);
  UniqueHandle thread(created.hThread);
  thread.reset();
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return std::nullopt;
  return code;
}

std::optional<std::string> WinProcessInfo::ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A full buffer means the path was cut: try again with more room.
    if (length < buffer.size()) {
      buffer.resize(length);
      return Narrow(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;  // longer than any path can be
    buffer.resize(buffer.size() * 2);
  }
}

bool WinProcessInfo::IsWow64Process() {
  BOOL wow64 = FALSE;
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

bool WinProcessInfo::IsOperatingSystem64Bit() {
  // A 64-bit program runs only on 64-bit Windows; a 32-bit one learns it
  // from the Wow64 question.
  if constexpr (sizeof(void*) == 8) {
    return true;
  } else {
    return IsWow64Process();
  }
}

std::optional<FileAttributes> WinProcessInfo::Attributes(std::string_view path) {
  if (path.empty() || HasNul(path)) return std::nullopt;
  const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return FileAttributes{(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

}  // namespace kb::os::win
