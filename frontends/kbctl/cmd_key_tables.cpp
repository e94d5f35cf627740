/*
 * Opens the keyboard through a DeviceSession and asks the protocol to fill a KeyTables structure.
 * The tables print as JSON with the wire log added, or as text followed by the wire log.
 */
#include <ostream>

#include "cli.h"
#include "device_session.h"

namespace kbctl {
namespace {

int KeyTables(Context& ctx);

const Command kKeyTables{
    "key-tables", "read the two key tables the keyboard reports",
    "usage: kbctl key-tables\n"
    "  Asks the keyboard for its key tables (for the profile it is on) and\n"
    "  prints the keys they list with their names.\n",
    KeyTables};

int KeyTables(Context& ctx) {
  if (!ctx.args.empty()) return UsageError(ctx, kKeyTables, "takes no arguments");
  DeviceSession session(ctx, kKeyTables.name);
  if (!session.OpenKeyboard()) return kExitFailed;
  kb::device::KeyTables tables;
  session.Protocol().ReadKeyTables(tables, nullptr);
  if (ctx.json) {
    nlohmann::json result{{"key_tables", KeyTablesJson(tables)}};
    session.AddWire(result);
    ctx.Out() << result.dump(2) << "\n";
  } else {
    PrintKeyTables(ctx, tables);
    session.PrintWire();
  }
  return kExitOk;
}

}  // namespace
KBCTL_REGISTER(kKeyTables);
}  // namespace kbctl
