/*
 * Loads macro.xml from the data folder into a MacroLibrary, then either lists the remembered
 * dialog settings with each group's event count or shows the events of one group. Macros checks
 * the action and its arguments before any file is read. LoadLibrary treats a missing file as an
 * empty library and fails only on a file that exists but does not load. Both actions print ordered
 * JSON or aligned text.
 */
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli.h"
#include "data_text.h"
#include "keys/combo_recorder.h"
#include "macros/macro_library.h"

namespace kbctl {
namespace {

int Macros(Context& ctx);

const Command kMacros{
    "macros", "list the macro library of macro.xml, or show one group",
    "usage: kbctl macros [list]\n"
    "       kbctl macros show INDEX\n"
    "  list        the remembered dialog settings and every group with its event count\n"
    "  show INDEX  the events of group INDEX (0-based; -1 is the current group)\n"
    "  A missing macro.xml is an empty library.\n",
    Macros};

// Reads macro.xml; false (after saying why) when it exists but cannot be read.
bool LoadLibrary(const Context& ctx, kb::MacroLibrary& library) {
  // exists is called with an error_code, so a path that cannot be checked counts as absent instead
  // of throwing.
  const std::filesystem::path file = ctx.folders.MacroFile();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    ctx.Err() << "kbctl macros: " << file.string() << ": no such file; the library is empty\n";
    return true;
  }
  if (library.Load(file)) return true;
  ctx.Err() << "kbctl macros: " << file.string() << ": cannot be read or is not well-formed XML\n";
  return false;
}

// ordered_json keeps the keys in this order in the output.
nlohmann::ordered_json SettingsJson(const kb::MacroSettings& s) {
  return {{"type", s.type},   {"repeat", s.repeat}, {"mode", s.mode},
          {"delay", s.delay}, {"media", s.media},   {"function", s.function},
          {"group", s.group}, {"skcode", s.skcode}, {"play", s.play}, {"combo", s.combo}};
}

void PrintSettings(std::ostream& out, const kb::MacroSettings& s) {
  // The recorded combination's name is added only when function equals kOwnCombination; it is
  // found by parsing the combo text.
  out << "assignment  " << s.type << " (" << AssignmentTypeText(s.type) << ")\n"
      << "repeat      " << s.repeat << "\n"
      << "delay mode  " << s.mode << " (" << DelayModeText(s.mode) << "), fixed delay " << s.delay
      << " ms\n"
      << "media key   " << s.media << "\n"
      << "combination " << s.function
      << (s.function == kb::kOwnCombination ? " (recorded: " + kb::ComboName(kb::ParseComboCode(s.combo)) + ")" : "")
      << "\n"
      << "single key  " << Hex(s.skcode) << "\n"
      << "group       " << s.group << "\n"
      << "play        " << s.play << "\n";
}

int List(Context& ctx, const kb::MacroLibrary& library) {
  if (ctx.json) {
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    for (const kb::MacroGroup& g : library.groups()) {
      groups.push_back({{"name", g.name}, {"events", g.EventCount()}});
    }
    PrintJson(ctx.Out(), {{"settings", SettingsJson(library.settings())}, {"groups", groups}});
    return kExitOk;
  }
  PrintSettings(ctx.Out(), library.settings());
  ctx.Out() << "groups (" << library.GroupCount() << ")\n";
  // The loop counts in int, so each printed number is an index that show accepts.
  for (int i = 0; i < library.GroupCount(); ++i) {
    const kb::MacroGroup& g = library.groups()[static_cast<std::size_t>(i)];
    ctx.Out() << "  " << i << "  " << (g.name.empty() ? "(no name)" : g.name) << "  ("
              << g.EventCount() << " events)\n";
  }
  return kExitOk;
}

int Show(Context& ctx, const kb::MacroLibrary& library, std::int32_t index) {
  // GetGroup decides which indices exist, including -1 for the current group as the help
  // describes; null means there is no such group.
  const kb::MacroGroup* group = library.GetGroup(index);
  if (!group) {
    ctx.Err() << "kbctl macros: no group " << index << " (the library has " << library.GroupCount()
              << " groups)\n";
    return kExitFailed;
  }
  if (ctx.json) {
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    for (const kb::MacroEvent& e : group->events()) {
      events.push_back(
          {{"code", e.code}, {"state", e.state}, {"delay", e.delay}, {"name", e.name}});
    }
    PrintJson(ctx.Out(), {{"name", group->name}, {"events", events}});
    return kExitOk;
  }
  ctx.Out() << "group " << (group->name.empty() ? "(no name)" : group->name) << " ("
            << group->EventCount() << " events)\n";
  for (const kb::MacroEvent& e : group->events()) {
    // A non-zero state prints as press and zero as release; "press" is padded to the width of
    // "release" so the columns line up.
    ctx.Out() << "  " << Hex(e.code) << "  " << (e.state ? "press  " : "release") << "  " << e.delay
              << " ms  " << e.name << "\n";
  }
  return kExitOk;
}

int Macros(Context& ctx) {
  // With no arguments the action is list.
  const std::string what = ctx.args.empty() ? std::string("list") : ctx.args[0];
  std::optional<std::int32_t> index;
  if (what == "list") {
    if (ctx.args.size() > 1) return UsageError(ctx, kMacros, "list takes no arguments");
  } else if (what == "show") {
    if (ctx.args.size() != 2) return UsageError(ctx, kMacros, "show needs exactly one INDEX");
    index = ParseIndex(ctx.args[1]);
    if (!index) return UsageError(ctx, kMacros, "'" + ctx.args[1] + "' is not a group index");
  } else {
    return UsageError(ctx, kMacros, "unknown action '" + what + "'");
  }
  kb::MacroLibrary library;
  if (!LoadLibrary(ctx, library)) return kExitFailed;
  // Only show sets index, so index alone chooses between the two actions.
  return index ? Show(ctx, library, *index) : List(ctx, library);
}

}  // namespace
KBCTL_REGISTER(kMacros);
}  // namespace kbctl
