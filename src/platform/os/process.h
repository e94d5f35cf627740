#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kb::os {

// Child processes: start one and wait for it to end.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts `program` (full path, UTF-8) with `command_line` as given (the
  // line is not re-quoted; by custom it starts with a blank), shown
  // normally, inheriting no handles, and waits without time limit for it to
  // end. False when the process could not be created; the exit code is not
  // looked at. Where the system starts programs with an argument vector
  // (Linux), the program must be an absolute path (nothing is looked up in
  // PATH) and the line is split into the arguments after the program: blanks
  // and tabs separate them, double quotes group blanks into one argument and
  // are dropped ("" is an empty argument), backslashes are plain
  // characters. No shell ever reads the line.
  virtual bool RunAndWait(std::string_view program, std::string_view command_line) = 0;
};

struct FileAttributes {
  bool directory = false;
};

// Facts about this process and the files around it.
class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  // The running executable's full path (UTF-8), nullopt when unknown.
  virtual std::optional<std::string> ExecutablePath() = 0;
  // True for a 32-bit process on 64-bit Windows.
  virtual bool IsWow64Process() = 0;
  // True when the operating system is 64-bit, whatever this process is: a
  // 64-bit process, or a 32-bit one that IsWow64Process reports.
  virtual bool IsOperatingSystem64Bit() = 0;
  // nullopt when the path does not exist or cannot be queried.
  virtual std::optional<FileAttributes> Attributes(std::string_view path) = 0;
};

}  // namespace kb::os
