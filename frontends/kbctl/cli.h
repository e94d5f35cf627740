#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_folders.h"

namespace kbctl {

enum ExitCode : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// What every command sees: the global options and its own arguments.
struct Context {
  kb::app::DataFolders folders;   // where config.xml, macro.xml and record.xml are
  bool json = false;              // machine-readable output
  bool simulated = false;         // run against the simulated devices
  bool verbose = false;           // show the device search's diagnostic lines
  bool assume_yes = false;        // --yes: skip confirmation questions
  std::vector<std::string> args;  // arguments after the command name
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::istream* in = nullptr;

  std::ostream& Out() const { return *out; }
  std::ostream& Err() const { return *err; }
};

struct Command {
  std::string name;     // first word on the command line, e.g. "macros"
  std::string summary;  // one line for the command list
  std::string usage;    // full help text printed by --help
  std::function<int(Context&)> run;
};

// Commands register themselves from their own source files.
bool RegisterCommand(Command command);
const std::vector<Command>& Commands();

// Runs one command line (without the program name) with the data files in
// `default_folders` unless --dir names a folder. Never exits the process.
int Run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
        std::istream& in, const kb::app::DataFolders& default_folders);
// The same for a copy that keeps its data files in `default_dir`.
int Run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
        std::istream& in, const std::filesystem::path& default_dir);

// Reads "0x1F", "1f" with hex=true, or "31": the whole text must be a number.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text);

// The line naming the data folder in use, for --help and the config command.
std::string DataFolderText(const kb::app::DataFolders& folders);

// Reports bad usage on stderr and returns kExitUsage.
int UsageError(const Context& ctx, const Command& command, std::string_view what);

}  // namespace kbctl

#define KBCTL_CONCAT_INNER(a, b) a##b
#define KBCTL_CONCAT(a, b) KBCTL_CONCAT_INNER(a, b)
#define KBCTL_REGISTER(...) \
  static const bool KBCTL_CONCAT(kbctl_registered_, __LINE__) = ::kbctl::RegisterCommand(__VA_ARGS__)
