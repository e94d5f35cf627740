/*
 * Implements "kbctl config". It loads config.xml from the data folder in use and prints that
 * folder, the file, the language, the USB ids and the media and combination key lists, either as
 * aligned text or as JSON when --json was given. The command puts itself in kbctl's list through
 * KBCTL_REGISTER at the end, so Run can find it by name.
 */
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "datafiles/app_config.h"
#include "cli.h"
#include "data_text.h"
#include "keys/key_usage.h"

namespace kbctl {
namespace {

// Declared ahead because kConfig names Config as its run function, while Config needs kConfig for
// its usage text.
int Config(Context& ctx);

const Command kConfig{"config", "show the settings of config.xml as the program reads them",
                      "usage: kbctl config\n"
                      "  Names the data folder in use and the config.xml read (an installed\n"
                      "  program's users may keep their own in their data folder), and prints the\n"
                      "  interface language, the keyboard's USB identifiers and the media and\n"
                      "  combination key lists.\n",
                      Config};

// Example: steps with code 4, delay 10 and code 5, delay 0 give "4:10, 5:0"; an entry with no
// steps gives an empty string.
std::string StepsText(const kb::ComboKeyEntry& entry) {
  std::string text;
  for (const kb::ComboStep& step : entry.steps) {
    if (!text.empty()) text += ", ";
    text += std::to_string(step.code) + ":" + std::to_string(step.delay);
  }
  return text;
}

// ordered_json keeps keys in the order they are inserted, so the JSON fields come out in the same
// order as the text lines.
nlohmann::ordered_json ToJson(const kb::AppConfig& config, const std::filesystem::path& file,
                              const kb::app::DataFolders& folders) {
  nlohmann::ordered_json media = nlohmann::ordered_json::array();
  for (const kb::MediaKeyEntry& e : config.media_keys()) {
    media.push_back({{"name", e.name}, {"code", e.code}, {"path", e.path}, {"argm", e.argm}});
  }
  nlohmann::ordered_json combos = nlohmann::ordered_json::array();
  for (const kb::ComboKeyEntry& e : config.combo_keys()) {
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    for (const kb::ComboStep& s : e.steps) steps.push_back({{"code", s.code}, {"delay", s.delay}});
    combos.push_back({{"name", e.name}, {"steps", steps}});
  }
  return {{"data_folder", folders.data.string()},
          {"installed", folders.installed},
          {"file", file.string()},
          {"language", config.chinese() ? "cn" : "en"},
          {"vendor_id", config.vendor_id()},
          {"product_id", config.product_id()},
          {"interface", config.interface_number()},
          {"subdevice", config.subdevice()},
          {"media_keys", media},
          {"combo_keys", combos}};
}

void PrintText(std::ostream& out, const kb::AppConfig& config, const std::filesystem::path& file,
               const kb::app::DataFolders& folders) {
  out << DataFolderText(folders) << "\n"
      << "file        " << file.string() << "\n"
      << "language    " << (config.chinese() ? "Chinese (cn)" : "English") << "\n"
      << "vendor id   " << Hex(static_cast<std::uint32_t>(config.vendor_id())) << "\n"
      << "product id  " << Hex(static_cast<std::uint32_t>(config.product_id())) << "\n"
      << "interface   " << config.interface_number() << "\n"
      << "subdevice   " << config.subdevice() << "\n"
      << "media keys (" << config.media_keys().size() << ")\n";
  for (std::size_t i = 0; i < config.media_keys().size(); ++i) {
    const kb::MediaKeyEntry& e = config.media_keys()[i];
    // A code with no known key usage has an empty name, and the parenthesised key name is then
    // left out.
    const std::string_view key = kb::FindKeyUsage(e.code).name;
    out << "  " << i << "  " << e.name << "  " << Hex(e.code);
    if (!key.empty()) out << " (" << key << ")";
    out << "\n";
  }
  out << "combination keys (" << config.combo_keys().size() << ")\n";
  for (std::size_t i = 0; i < config.combo_keys().size(); ++i) {
    const kb::ComboKeyEntry& e = config.combo_keys()[i];
    // Combination entries may have no name, and those print as "(no name)".
    out << "  " << i << "  " << (e.name.empty() ? "(no name)" : e.name) << "  " << StepsText(e)
        << "\n";
  }
}

int Config(Context& ctx) {
  if (!ctx.args.empty()) return UsageError(ctx, kConfig, "takes no arguments");
  const std::filesystem::path file = ctx.folders.ConfigFile();
  std::error_code ec;
  // The error_code overload does not throw. A missing file and a file that does not parse get
  // different messages, and both exit with kExitFailed.
  if (!std::filesystem::is_regular_file(file, ec)) {
    ctx.Err() << "kbctl config: " << file.string() << ": no such file\n";
    return kExitFailed;
  }
  kb::AppConfig config;
  if (!config.Load(file)) {
    ctx.Err() << "kbctl config: " << file.string()
              << ": cannot be read or is not well-formed XML\n";
    return kExitFailed;
  }
  if (ctx.json) {
    PrintJson(ctx.Out(), ToJson(config, file, ctx.folders));
  } else {
    PrintText(ctx.Out(), config, file, ctx.folders);
  }
  return kExitOk;
}

}  // namespace
// The flag this defines is set at static initialization, which places kConfig in the registry
// before main runs.
KBCTL_REGISTER(kConfig);
}  // namespace kbctl
