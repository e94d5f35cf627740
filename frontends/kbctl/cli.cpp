/*
 * Keeps one process-wide list of commands, which each command's own source file fills through
 * KBCTL_REGISTER while static objects are set up, and runs one command line against it. Run reads
 * the global options wherever they stand. The first word that is not a global option names the
 * command, and every later such word goes to the command in Context::args. Run then finds the
 * command by exact name, checks the data folder and calls the command's run function with the
 * Context. Help output lists the registered commands sorted by name, followed by the data folder
 * line.
 */
#include "cli.h"

#include <algorithm>
#include <charconv>
#include <iostream>

namespace kbctl {
namespace {

// A function-local static is built on first use, so RegisterCommand calls made from other files'
// static initializers work whatever order those files are initialized in.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

constexpr std::string_view kGlobalHelp =
    "usage: kbctl [--dir DIR] [--json] [--simulated] [-v] [--yes] COMMAND [ARGS]\n"
    "\n"
    "Configures the keyboard and inspects the data files (config.xml, macro.xml,\n"
    "record.xml). An installed kbctl reads macro.xml and record.xml from your\n"
    "folder, $XDG_CONFIG_HOME/kbconfig (by default ~/.config/kbconfig), and\n"
    "config.xml from there when you put one there, else the one installed with\n"
    "the program. A copy that is not installed reads all three beside its\n"
    "executable. --dir reads all three from another folder.\n"
    "\n"
    "  --dir DIR     folder holding the data files\n"
    "  --json        print results as JSON\n"
    "  --simulated   use the simulated keyboard and drivers, and show the wire traffic\n"
    "  -v            show the device search's diagnostic lines\n"
    "  --yes         do not ask before destructive operations\n"
    "\n"
    "Commands (kbctl COMMAND --help for details):\n";

void PrintCommandList(std::ostream& out, const kb::app::DataFolders& folders) {
  out << kGlobalHelp;
  std::vector<const Command*> sorted;
  for (const Command& c : Registry()) sorted.push_back(&c);
  std::sort(sorted.begin(), sorted.end(),
            [](const Command* a, const Command* b) { return a->name < b->name; });
  // Two blanks at least between a name and its summary, for every name:
  // help2man makes the manual page's command list from that column.
  std::size_t column = 14;
  for (const Command* c : sorted) column = std::max(column, c->name.size() + 2);
  for (const Command* c : sorted) out << "  " << c->name << std::string(column - c->name.size(), ' ') << c->summary << "\n";
  out << "\n" << DataFolderText(folders) << "\n";
}

}  // namespace

std::string DataFolderText(const kb::app::DataFolders& folders) {
  // The first branch that applies wins: an unusable folder reports its problem, then installed is
  // tested before shared.
  if (!folders.Usable()) return "Data folder: none (" + folders.Problem() + ")";
  std::string text = "Data folder: " + folders.data.string();
  if (folders.installed) {
    text += " (yours; settings from " + folders.ConfigFile().string() + ")";
  } else if (folders.shared) {
    text += " (kbconfig's folder in this build, or given by --dir)";
  } else {
    text += " (beside the program, or given by --dir)";
  }
  return text;
}

bool RegisterCommand(Command command) {
  Registry().push_back(std::move(command));
  return true;
}

const std::vector<Command>& Commands() { return Registry(); }

// Examples: "0x1F" gives 31 and "31" gives 31, but "1f" is refused because without a prefix the
// base is 10. "0x" alone is too short to count as a prefix, so from_chars reads only "0" and the
// end check refuses it. A minus sign and values above 2^64-1 are refused as well.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int UsageError(const Context& ctx, const Command& command, std::string_view what) {
  ctx.Err() << "kbctl " << command.name << ": " << what << "\n" << command.usage;
  return kExitUsage;
}

int Run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
        std::istream& in, const std::filesystem::path& default_dir) {
  return Run(argv, out, err, in, kb::app::DataFolders::Portable(default_dir));
}

int Run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
        std::istream& in, const kb::app::DataFolders& default_folders) {
  Context ctx;
  ctx.folders = default_folders;
  ctx.out = &out;
  ctx.err = &err;
  ctx.in = &in;
  std::string name;
  bool help = false;
  // Global options match anywhere, so "kbctl config --json" and "kbctl --json config" are the
  // same. A word that looks like an option but is not listed here is not rejected; it becomes the
  // command name or one of its arguments.
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--dir") {
      if (i + 1 >= argv.size()) {
        err << "kbctl: --dir needs a folder\n";
        return kExitUsage;
      }
      ctx.folders = kb::app::DataFolders::Portable(argv[++i]);
    } else if (arg == "--json") {
      ctx.json = true;
    } else if (arg == "--simulated") {
      ctx.simulated = true;
    } else if (arg == "-v" || arg == "--verbose") {
      ctx.verbose = true;
    } else if (arg == "--yes" || arg == "-y") {
      ctx.assume_yes = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (name.empty()) {
      name = arg;
    } else {
      ctx.args.push_back(arg);
    }
  }
  if (name.empty() || name == "help") {
    // Without a command, the list goes to stdout with exit 0 only when it was asked for; otherwise
    // it goes to stderr with the usage exit code.
    PrintCommandList(help || name == "help" ? out : err, ctx.folders);
    return help || name == "help" ? kExitOk : kExitUsage;
  }
  auto it = std::find_if(Registry().begin(), Registry().end(),
                         [&](const Command& c) { return c.name == name; });
  if (it == Registry().end()) {
    err << "kbctl: unknown command '" << name << "' (kbctl --help lists them)\n";
    return kExitUsage;
  }
  // A command's --help is answered before the folder check, so its usage prints even when no data
  // folder is usable.
  if (help) {
    out << it->usage;
    return kExitOk;
  }
  if (!ctx.folders.Usable()) {
    err << "kbctl: " << ctx.folders.Problem() << ", or name a folder with --dir\n";
    return kExitFailed;
  }
  // The command sees ctx with --dir already applied and the folder known to be usable.
  return it->run(ctx);
}

}  // namespace kbctl
