/*
 * Loads record.xml from the data folder into a KeyRecordStore and prints every record with its
 * events in the store's ForEach order, as ordered JSON or text. A missing file is reported and
 * lists zero records. A file that exists but does not load fails the command.
 */
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli.h"
#include "data_text.h"
#include "keys/key_record_store.h"

namespace kbctl {
namespace {

int Records(Context& ctx);

const Command kRecords{
    "records", "list the key assignments of record.xml",
    "usage: kbctl records [list]\n"
    "  Every assigned key in file order: its code and name, how it plays, what is\n"
    "  assigned and the events it types. A missing record.xml means no assignments.\n",
    Records};

// Besides the raw play value, the object also carries its text form as play_mode.
nlohmann::ordered_json ToJson(const kb::KeyRecord& r) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const kb::MacroEvent& e : r.items) {
    items.push_back({{"code", e.code}, {"state", e.state}, {"delay", e.delay}, {"name", e.name}});
  }
  return {{"code", r.code},
          {"name", r.name},
          {"group", r.group},
          {"play", r.play},
          {"play_mode", PlayModeText(r.play)},
          {"type", r.type},
          {"repeat", r.repeat},
          {"items", items}};
}

// One header line per record gives its code, name, group, play mode, assignment type, repeat count
// and event count; one indented line follows for each event.
void PrintText(std::ostream& out, const kb::KeyRecord& r) {
  out << "  " << Hex(r.code) << "  " << r.name << " -> " << r.group << "  play " << r.play << " ("
      << PlayModeText(r.play) << "), " << AssignmentTypeText(r.type) << ", repeat " << r.repeat
      << ", " << r.items.size() << " events\n";
  for (const kb::MacroEvent& e : r.items) {
    out << "      " << Hex(e.code) << "  " << (e.state ? "press  " : "release") << "  " << e.delay
        << " ms  " << e.name << "\n";
  }
}

int Records(Context& ctx) {
  // Listing is all it does: "list" may be left out.
  if (!ctx.args.empty() && (ctx.args.size() != 1 || ctx.args[0] != "list"))
    return UsageError(ctx, kRecords, "takes only list");
  const std::filesystem::path file = ctx.folders.RecordFile();
  kb::KeyRecordStore store;
  std::error_code ec;
  // The exists check comes first, so a missing file is only a notice while a failed load of an
  // existing file is an error. With an error_code, a path that cannot be checked counts as
  // missing.
  if (!std::filesystem::exists(file, ec)) {
    ctx.Err() << "kbctl records: " << file.string() << ": no such file; no keys are assigned\n";
  } else if (!store.Load(file)) {
    ctx.Err() << "kbctl records: " << file.string()
              << ": cannot be read or is not well-formed XML\n";
    return kExitFailed;
  }
  if (ctx.json) {
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    store.ForEach([&](const kb::KeyRecord& r) { records.push_back(ToJson(r)); });
    PrintJson(ctx.Out(), {{"records", records}});
    return kExitOk;
  }
  ctx.Out() << "records (" << store.Count() << ")\n";
  store.ForEach([&](const kb::KeyRecord& r) { PrintText(ctx.Out(), r); });
  return kExitOk;
}

}  // namespace
KBCTL_REGISTER(kRecords);
}  // namespace kbctl
