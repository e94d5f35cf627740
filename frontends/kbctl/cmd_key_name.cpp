/*
 * Parses one 32-bit key code and looks up its usage entry. Text mode prints the entry's name; JSON
 * mode prints the code split into usage page and usage id, with a flag for whether a name exists.
 */
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli.h"
#include "keys/key_usage.h"

namespace kbctl {
namespace {

int KeyName(Context& ctx);

const Command kKeyName{
    "key-name", "the display name of a key code",
    "usage: kbctl key-name CODE\n"
    "  CODE is a key code, usage page in the high 16 bits and usage id in the\n"
    "  low 16 bits, written in decimal or as 0x-prefixed hex (0x70004 is A).\n",
    KeyName};

int KeyName(Context& ctx) {
  if (ctx.args.size() != 1) return UsageError(ctx, kKeyName, "expects exactly one CODE");
  auto value = ParseUnsigned(ctx.args[0]);
  // ParseUnsigned yields a wider value, so codes that do not fit 32 bits are refused here, before
  // the cast.
  if (!value || *value > 0xFFFFFFFFu) {
    return UsageError(ctx, kKeyName, "'" + ctx.args[0] + "' is not a 32-bit key code");
  }
  const auto code = static_cast<kb::KeyCode>(*value);
  const kb::KeyUsageEntry& entry = kb::FindKeyUsage(code);
  if (ctx.json) {
    nlohmann::json j{{"code", code},
                     {"page", kb::UsagePage(code)},
                     {"usage", kb::UsageId(code)},
                     {"name", std::string(entry.name)},
                     {"known", !entry.name.empty()}};
    ctx.Out() << j.dump(2) << "\n";
  } else if (entry.name.empty()) {
    ctx.Err() << "kbctl key-name: no key is named by code " << ctx.args[0] << "\n";
    return kExitFailed;
  } else {
    ctx.Out() << entry.name << "\n";
  }
  // JSON mode prints an unknown code too, but still exits with failure, the same status as text
  // mode.
  return entry.name.empty() ? kExitFailed : kExitOk;
}

}  // namespace
KBCTL_REGISTER(kKeyName);
}  // namespace kbctl
