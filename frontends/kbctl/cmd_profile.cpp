/*
 * Checks N as 1-3, opens the keyboard and stores the zero-based profile index in a fresh model.
 * The protocol then selects that profile and fills the model's key tables, which print as JSON
 * with the wire log or as text followed by it.
 */
#include <ostream>

#include "cli.h"
#include "device_session.h"

namespace kbctl {
namespace {

int Profile(Context& ctx);

const Command kProfile{
    "profile", "switch the keyboard to profile 1, 2 or 3 and read its key tables",
    "usage: kbctl profile N\n"
    "  Selects profile N (1-3) on the keyboard, then reads the two key tables\n"
    "  the keyboard reports for it.\n",
    Profile};

int Profile(Context& ctx) {
  if (ctx.args.size() != 1) return UsageError(ctx, kProfile, "expects exactly one profile number");
  auto number = ParseUnsigned(ctx.args[0]);
  // Zero, four and above, and non-numbers are all refused before the keyboard is touched.
  if (!number || *number < 1 || *number > 3) {
    return UsageError(ctx, kProfile, "'" + ctx.args[0] + "' is not a profile number 1-3");
  }
  DeviceSession session(ctx, kProfile.name);
  if (!session.OpenKeyboard()) return kExitFailed;
  kb::device::KeyboardModel model;
  // The model counts profiles from zero, so profile 1 is index 0.
  model.profile_index = static_cast<int>(*number) - 1;
  session.Protocol().SelectProfileAndReadTables(model, nullptr);
  if (ctx.json) {
    nlohmann::json result{{"profile", *number}, {"key_tables", KeyTablesJson(model.key_tables)}};
    session.AddWire(result);
    ctx.Out() << result.dump(2) << "\n";
  } else {
    ctx.Out() << "profile " << *number << " selected\n";
    PrintKeyTables(ctx, model.key_tables);
    session.PrintWire();
  }
  return kExitOk;
}

}  // namespace
KBCTL_REGISTER(kProfile);
}  // namespace kbctl
