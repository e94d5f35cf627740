/*
 * Restores the keyboard's factory settings. The keyboard is opened first, then the user confirms,
 * then the protocol restores into a fresh KeyboardModel whose key tables are printed, as JSON with
 * the wire log or as text followed by it.
 */
#include <istream>
#include <ostream>
#include <string>

#include "cli.h"
#include "device_session.h"

namespace kbctl {
namespace {

int FactoryReset(Context& ctx);

const Command kFactoryReset{
    "factory-reset", "restore the keyboard's factory settings",
    "usage: kbctl [--yes] factory-reset\n"
    "  Restores the keyboard's factory settings: default lighting, profile 1,\n"
    "  then reads the key tables again. Asks first unless --yes is given.\n",
    FactoryReset};

// Reads one line from ctx.in, and only y, Y, yes or YES confirm; end of input counts as a refusal.
// In JSON mode the prompt goes to stderr, so stdout holds only the JSON.
bool Confirmed(Context& ctx) {
  if (ctx.assume_yes) return true;
  (ctx.json ? ctx.Err() : ctx.Out()) << "Restore the keyboard's factory settings? [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(*ctx.in, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

int FactoryReset(Context& ctx) {
  if (!ctx.args.empty()) return UsageError(ctx, kFactoryReset, "takes no arguments");
  DeviceSession session(ctx, kFactoryReset.name);
  // The keyboard is opened before the question, so an absent keyboard fails without prompting.
  if (!session.OpenKeyboard()) return kExitFailed;
  if (!Confirmed(ctx)) {
    ctx.Err() << "kbctl factory-reset: not confirmed; nothing was sent\n";
    return kExitFailed;
  }
  kb::device::KeyboardModel model;
  session.Protocol().RestoreFactorySettings(model, nullptr);
  if (ctx.json) {
    // The profile is reported as the constant 1; it is not read back from the model.
    nlohmann::json result{{"restored", true}, {"profile", 1}, {"key_tables", KeyTablesJson(model.key_tables)}};
    session.AddWire(result);
    ctx.Out() << result.dump(2) << "\n";
  } else {
    ctx.Out() << "factory settings restored; profile 1\n";
    PrintKeyTables(ctx, model.key_tables);
    session.PrintWire();
  }
  return kExitOk;
}

}  // namespace
KBCTL_REGISTER(kFactoryReset);
}  // namespace kbctl
