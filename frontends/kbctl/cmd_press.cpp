/*
 * Turns a single CODE with a hold time, or a --seq script, into press steps, and loads the key
 * assignments of record.xml. A press session then runs, either on the simulated driver and
 * keyboard or on the machine itself. The outcome is a timeline of key and typed events plus a
 * settled flag, printed as fixed-width text lines or as JSON. Arguments are checked before the
 * driver check and before the record file is loaded.
 */
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli.h"
#include "keys/key_usage.h"
#include "platform/os/platform_drivers.h"
#include "press_session.h"

namespace kbctl {
namespace {

int Press(Context& ctx);

const Command kPress{
    "press", "press keys and show what the assigned keys type",
    "usage: kbctl [--simulated] press CODE [--hold MS] [--settle MS]\n"
    "       kbctl [--simulated] press --seq \"+CODE MS -CODE ...\" [--settle MS]\n"
    "  Runs the playback engine on the key records of record.xml in the data\n"
    "  folder, presses the keys and prints what the virtual keyboard typed,\n"
    "  with times in ms: with --simulated on the simulated filter driver and\n"
    "  virtual keyboard; without it on Windows on the machine itself (the keys\n"
    "  are typed as the keyboard would type them, and assigned keys play\n"
    "  through the drivers or, without them, the user-mode path).\n"
    "  CODE is a key code (0x70004 is A). --hold keeps CODE down MS ms\n"
    "  (default 50). In --seq, +CODE presses, -CODE releases and a bare number\n"
    "  pauses that many ms. --settle waits up to MS ms (default 2000) for\n"
    "  playback to end before everything is stopped and released.\n",
    Press};

struct Options {
  std::vector<PressStep> steps;
  std::uint32_t settle_ms = 2000;
};

// Accepts 0 to 600000 ms (ten minutes); anything larger or unparsable gives nothing.
std::optional<std::uint32_t> Millis(const std::string& text) {
  const auto v = ParseUnsigned(text);
  if (!v || *v > 600000) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Returns the usage error text, empty when the arguments are good.
std::string ParseOptions(const std::vector<std::string>& args, Options& options) {
  std::optional<std::string> code, seq;
  std::uint32_t hold = 50;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    // All three options take a value. --seq keeps its value as text; the other two must be
    // millisecond counts.
    if (a == "--seq" || a == "--hold" || a == "--settle") {
      if (!has_value) return a + " needs a value";
      const std::string& value = args[++i];
      if (a == "--seq") {
        seq = value;
        continue;
      }
      const auto ms = Millis(value);
      if (!ms) return a + " '" + value + "' is not a number of milliseconds";
      (a == "--hold" ? hold : options.settle_ms) = *ms;
    } else if (!code && a.rfind("--", 0) != 0) {
      code = a;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  // Exactly one of CODE and --seq must be given; having both or neither fails.
  if (code.has_value() == seq.has_value()) return "give either CODE or --seq";
  std::string error;
  // A single CODE becomes the equivalent sequence, so one parser handles both forms. For example,
  // 0x70004 with the default hold gives "+0x70004 50 -0x70004".
  const std::string text = seq ? *seq : "+" + *code + " " + std::to_string(hold) + " -" + *code;
  auto steps = ParseSequence(text, error);
  if (!steps) return error;
  options.steps = std::move(*steps);
  return {};
}

std::string Name(kb::KeyCode code) {
  const auto name = kb::FindKeyUsage(code).name;
  return name.empty() ? "?" : std::string(name);
}

void PrintPlain(std::ostream& out, const PressOutcome& outcome) {
  for (const TimelineEntry& e : outcome.timeline) {
    char line[160];
    // Column layout: the time right-aligned in 9 with three decimals, the source padded to 5, the
    // code as at least five hex digits, and the name padded to 14. The kept-from-the-system note
    // appears only on key events that did not reach the system.
    std::snprintf(line, sizeof line, "%9.3f ms  %-5s 0x%05X %-14s %s%s\n", e.ms, e.typed ? "typed" : "key",
                  e.code, Name(e.code).c_str(), e.pressed ? "down" : "up",
                  e.typed ? "" : (e.reached_system ? "" : "  (kept from the system)"));
    out << line;
  }
  if (!outcome.settled) out << "playback was still running and was stopped\n";
}

void PrintJson(std::ostream& out, const PressOutcome& outcome, const std::filesystem::path& file) {
  nlohmann::json events = nlohmann::json::array();
  for (const TimelineEntry& e : outcome.timeline) {
    nlohmann::json j{{"ms", e.ms},
                     {"source", e.typed ? "typed" : "key"},
                     {"code", e.code},
                     {"name", Name(e.code)},
                     {"pressed", e.pressed}};
    // reached_system is present only on key events, never on typed ones.
    if (!e.typed) j["reached_system"] = e.reached_system;
    events.push_back(j);
  }
  out << nlohmann::json{{"records", file.string()}, {"settled", outcome.settled}, {"events", events}}.dump(2)
      << "\n";
}

int Press(Context& ctx) {
  Options options;
  if (const std::string error = ParseOptions(ctx.args, options); !error.empty()) {
    return UsageError(ctx, kPress, error);
  }
  if (!ctx.simulated && kb::os::PlatformKeyboardStandIn() == nullptr) {
    ctx.Err() << "kbctl press: the filter driver \\\\.\\vhidflt is not available on this machine; "
                 "use --simulated\n";
    return kExitFailed;
  }
  const std::filesystem::path file = ctx.folders.RecordFile();
  kb::KeyRecordStore records;
  std::error_code ec;
  // A failed load is fatal only when the file exists. A missing file is reported, and the session
  // then runs with the empty store, so no key is assigned.
  if (!records.Load(file)) {
    if (std::filesystem::exists(file, ec)) {
      ctx.Err() << "kbctl press: " << file.string() << ": not a readable record file\n";
      return kExitFailed;
    }
    ctx.Err() << "kbctl press: " << file.string() << ": no such file; no key is assigned\n";
  }
  const auto settle = std::chrono::milliseconds(options.settle_ms);
  const PressOutcome outcome = ctx.simulated ? RunPressSession(records, options.steps, settle)
                                             : RunMachinePressSession(records, options.steps, settle);
  if (ctx.json) {
    PrintJson(ctx.Out(), outcome, file);
  } else {
    PrintPlain(ctx.Out(), outcome);
  }
  // The exit is success even when playback did not settle; that case shows only in the output.
  return kExitOk;
}

}  // namespace
KBCTL_REGISTER(kPress);
}  // namespace kbctl
