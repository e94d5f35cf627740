/*
 * Parses a lighting mode 0-9 and its options, builds one LightingRecord, writes it into a copy of
 * the default table and shows the report that carries it. ParseOptions checks every argument and
 * range into LightingOptions. Record applies the help's defaults. The keyboard is opened only
 * after the arguments pass.
 */
#include <map>
#include <ostream>
#include <sstream>

#include "cli.h"
#include "device_session.h"

namespace kbctl {
namespace {

int Lighting(Context& ctx);

const Command kLighting{
    "lighting", "set a lighting mode with its speed, brightness, direction and colours",
    "usage: kbctl lighting MODE [--speed 0-3] [--brightness 0-3] [--direction 1|2]\n"
    "                      [--colour 0-7] [--areas C1,C2,C3,C4,C5,C6]\n"
    "  MODE is one of the window's ten modes:\n"
    "    0 Wave       2 Ripple     4 Flash      6 Snake            8 Custom areas\n"
    "    1 Breathing  3 Reactive   5 Spectrum   7 Static rainbow   9 Neon\n"
    "  Values not given keep the defaults (colour 1, direction 1,\n"
    "  speed 3, brightness 3). --colour is the position in the colour row plus\n"
    "  one (0: the button outside the row). Mode 8 colours six keyboard areas\n"
    "  instead: --areas gives each area's colour index 0-6, or 15 for the\n"
    "  button outside the row (default 0 for every area).\n",
    Lighting};

// mode stays -1 until the first bare argument is read. values is keyed by option name without the
// leading dashes. areas is set only by --areas.
struct LightingOptions {
  int mode = -1;
  std::map<std::string, int> values;  // speed, brightness, direction, colour
  std::optional<std::array<int, kb::device::kAreaCount>> areas;
};

// Accepts an unsigned number only within low..high inclusive. For example, Number("4", 0, 3) gives
// nothing.
std::optional<int> Number(const std::string& text, int low, int high) {
  auto value = ParseUnsigned(text);
  if (!value || *value < static_cast<std::uint64_t>(low) || *value > static_cast<std::uint64_t>(high)) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

// Splits the text on commas and needs exactly kAreaCount pieces, each 0-6 or 15. A bad piece, a
// piece past the last area, or too few pieces give nothing. For example, "0,1,2,3,4,15" passes,
// while "0,1,2,3,4" fails the final count check.
std::optional<std::array<int, kb::device::kAreaCount>> ParseAreas(const std::string& text) {
  std::array<int, kb::device::kAreaCount> areas{};
  std::stringstream in(text);
  std::string piece;
  std::size_t count = 0;
  while (std::getline(in, piece, ',')) {
    auto value = Number(piece, 0, 15);
    // The count test comes before the store, so a value past the last area is never written
    // outside the array.
    if (count >= areas.size() || !value || (*value > 6 && *value != 15)) return std::nullopt;
    areas[count++] = *value;
  }
  if (count != areas.size()) return std::nullopt;
  return areas;
}

// Returns an error text, empty when the options are sound.
std::string ParseOptions(const std::vector<std::string>& args, LightingOptions& options) {
  static const std::map<std::string, std::pair<int, int>> kRanges{
      {"--speed", {0, 3}}, {"--brightness", {0, 3}}, {"--direction", {1, 2}}, {"--colour", {0, 7}}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Checked before dispatch, so an option in the last place with no value is refused instead of
    // being read past the end of args.
    const bool takes_value = kRanges.count(arg) || arg == "--areas";
    if (takes_value && i + 1 >= args.size()) return arg + " needs a value";
    if (auto range = kRanges.find(arg); range != kRanges.end()) {
      auto value = Number(args[++i], range->second.first, range->second.second);
      if (!value) return "'" + args[i] + "' is out of range for " + arg;
      // substr(2) strips the dashes, so --speed is stored under "speed", the key Record looks up.
      options.values[arg.substr(2)] = *value;
    } else if (arg == "--areas") {
      options.areas = ParseAreas(args[++i]);
      if (!options.areas) return "--areas needs six colour indices 0-6 or 15, separated by commas";
    } else if (options.mode < 0) {
      auto mode = Number(arg, 0, 9);
      if (!mode) return "'" + arg + "' is not a lighting mode 0-9";
      options.mode = *mode;
    } else {
      return "unexpected argument '" + arg + "'";
    }
  }
  if (options.mode < 0) return "expects a lighting MODE";
  // Mode 8 uses only areas and brightness, so colour, speed and direction are refused there.
  // --areas is refused in every other mode.
  const bool area_mode = options.mode == kb::device::kAreaLightingMode;
  if (area_mode && (options.values.count("colour") || options.values.count("speed") ||
                    options.values.count("direction"))) {
    return "mode 8 takes --areas and --brightness only";
  }
  if (!area_mode && options.areas) return "--areas belongs to mode 8";
  return "";
}

kb::device::LightingRecord Record(const LightingOptions& o) {
  auto value = [&](const char* name, int fallback) {
    auto it = o.values.find(name);
    return it == o.values.end() ? fallback : it->second;
  };
  if (o.mode == kb::device::kAreaLightingMode) {
    // Without --areas every area gets colour 0; brightness defaults to 3, as in the standard
    // modes.
    return kb::device::LightingRecord::Areas(o.areas.value_or(std::array<int, 6>{}), value("brightness", 3));
  }
  return kb::device::LightingRecord::Standard(value("colour", 1), value("direction", 1),
                                              value("speed", 3), value("brightness", 3));
}

int Lighting(Context& ctx) {
  LightingOptions options;
  if (std::string error = ParseOptions(ctx.args, options); !error.empty()) {
    return UsageError(ctx, kLighting, error);
  }
  DeviceSession session(ctx, kLighting.name);
  if (!session.OpenKeyboard()) return kExitFailed;
  // Only the chosen mode's record changes; every other entry keeps its default value.
  kb::device::LightingTable table = kb::device::DefaultLightingTable();
  table[options.mode] = Record(options);
  session.Protocol().WriteLighting(options.mode, table);
  // The report is rebuilt locally from the same record for display; it is not read back from the
  // keyboard.
  const auto report = kb::device::KeyboardProtocol::LightingReport(options.mode, table[options.mode]);
  if (ctx.json) {
    nlohmann::json result{{"mode", options.mode},
                          {"record", table[options.mode].bytes},
                          {"report", report.bytes}};
    session.AddWire(result);
    ctx.Out() << result.dump(2) << "\n";
  } else {
    ctx.Out() << "lighting mode " << options.mode << " sent: "
              << kb::os::sim::HexBytes(report.bytes) << "\n";
    session.PrintWire();
  }
  return kExitOk;
}

}  // namespace
KBCTL_REGISTER(kLighting);
}  // namespace kbctl
