#pragma once
#include <cstdint>
#include <optional>

#include "platform/os/process.h"

namespace kb::os::win {

// Child processes through CreateProcessW: the program as the application
// name, the command line handed over as it is (the child parses it), shown
// normally, no inherited handles, the caller's environment and folder.
class WinProcessRunner final : public ProcessRunner {
 public:
  bool RunAndWait(std::string_view program, std::string_view command_line) override;
  // The same, and the child's exit code; nullopt when it could not be
  // started (or its code could not be read).
  std::optional<std::uint32_t> RunForExitCode(std::string_view program, std::string_view command_line);
};

class WinProcessInfo final : public ProcessInfo {
 public:
  std::optional<std::string> ExecutablePath() override;
  bool IsWow64Process() override;
  bool IsOperatingSystem64Bit() override;
  std::optional<FileAttributes> Attributes(std::string_view path) override;
};

}  // namespace kb::os::win
