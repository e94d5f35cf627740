/*
 * Lists the HID interfaces found by the session's services, parses each path into vendor, product,
 * interface and collection numbers, and marks the last one whose numbers match the configured
 * keyboard filter. A second lookup, FindHidInterface, fetches the selected interface's details.
 * The result prints as JSON or as a text table. Finally the selected path is opened in overlapped
 * mode, so the exit status tells an absent keyboard apart from one that is present but cannot be
 * opened.
 */
#include <cstdio>
#include <ostream>

#include "cli.h"
#include "device_session.h"
#include "platform/os/platform_hid_errors.h"

namespace kbctl {
namespace {

int Devices(Context& ctx);

const Command kDevices{
    "devices", "the HID interfaces the keyboard search sees",
    "usage: kbctl devices\n"
    "  Lists the present HID interfaces with the identifiers read from their\n"
    "  paths and marks the one that the settings in config.xml select (the\n"
    "  last match in enumeration order). Fails when none is selected, or when\n"
    "  the selected one cannot be opened (saying why, e.g. refused permission).\n",
    Devices};

// Formats value as lowercase hex, zero-padded to width digits. For example, Hex(0x4d9, 4) gives
// "04d9". Any negative value prints as a single dash instead.
std::string Hex(int value, int width) {
  if (value < 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", width, static_cast<unsigned>(value));
  return text;
}

// Narrows UTF-16 text to ASCII. Code units below 0x80 are kept and every other unit becomes '?',
// so a surrogate pair gives two question marks. An absent string gives an empty one.
std::string Utf8(const std::optional<std::u16string>& text) {
  std::string out;
  if (!text) return out;
  for (char16_t c : *text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// JSON null when the path was not parsed; otherwise an object holding the four parsed numbers.
nlohmann::json ParsedJson(const std::optional<kb::device::ParsedHidPath>& parsed) {
  if (!parsed) return nullptr;
  return {{"vendor_id", parsed->vendor_id},
          {"product_id", parsed->product_id},
          {"interface", parsed->interface_number},
          {"collection", parsed->collection_number}};
}

int Devices(Context& ctx) {
  if (!ctx.args.empty()) return UsageError(ctx, kDevices, "takes no arguments");
  DeviceSession session(ctx, kDevices.name);
  auto services = session.Services();
  auto entries = services.hid.EnumerateInterfaces();
  if (!entries) {
    ctx.Err() << "kbctl devices: the HID interfaces cannot be listed\n";
    return kExitFailed;
  }
  // Holds the index of the last matching entry, because each later match overwrites it; -1 means
  // nothing matched.
  int selected = -1;
  std::vector<std::optional<kb::device::ParsedHidPath>> parsed;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto& entry = (*entries)[i];
    // An entry whose detail was not read gets no parse. parsed still keeps one slot per entry, so
    // the output loops below can index it with i.
    parsed.push_back(entry.detail_ok ? kb::device::ParseHidDevicePath(entry.path) : std::nullopt);
    if (parsed.back() && kb::device::MatchesHidFilter(*parsed.back(), session.Keyboard())) {
      selected = static_cast<int>(i);
    }
  }
  // The details come from a separate lookup with the same filter, not from entries[selected]. The
  // lookup is skipped when the scan found no match.
  auto info = selected >= 0 ? kb::device::FindHidInterface(services, session.Keyboard()) : std::nullopt;
  if (ctx.json) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < entries->size(); ++i) {
      list.push_back({{"index", i},
                      {"path", (*entries)[i].path},
                      {"parsed", ParsedJson(parsed[i])},
                      {"selected", static_cast<int>(i) == selected}});
    }
    nlohmann::json result{{"settings", session.DescribeKeyboard()}, {"interfaces", list}};
    if (info) {
      result["selected"] = {{"path", info->path},       {"usage_page", info->usage_page},
                            {"usage", info->usage},     {"version", info->version_number},
                            {"product", Utf8(info->product)}, {"manufacturer", Utf8(info->manufacturer)}};
    }
    session.AddWire(result);
    // The replace error handler keeps dump from throwing on invalid UTF-8 in a device path; it
    // substitutes replacement characters.
    ctx.Out() << result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    ctx.Out() << "settings select: " << session.DescribeKeyboard() << "\n";
    if (entries->empty()) ctx.Out() << "  (no HID interfaces present)\n";
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const auto& p = parsed[i];
      // An asterisk marks the selected row; each other row is indented by two spaces.
      ctx.Out() << (static_cast<int>(i) == selected ? "* " : "  ") << i << "  ";
      if (p) {
        ctx.Out() << "vid " << Hex(p->vendor_id, 4) << " pid " << Hex(p->product_id, 4) << " mi "
                  << Hex(p->interface_number, 2) << " col " << Hex(p->collection_number, 2);
      } else {
        ctx.Out() << "(path not parsed)";
      }
      // The path column shows the path only when detail_ok was set for that entry.
      ctx.Out() << "  " << ((*entries)[i].detail_ok ? (*entries)[i].path : "(no path)") << "\n";
    }
    if (info) {
      ctx.Out() << "selected: " << info->path << "\n  usage page " << Hex(info->usage_page, 4)
                << " usage " << Hex(info->usage, 2) << ", product \"" << Utf8(info->product)
                << "\", manufacturer \"" << Utf8(info->manufacturer) << "\"\n";
    }
  }
  // Both failures report through the session's not-found path: no entry matched in the scan, or
  // the detailed lookup came back empty.
  if (selected < 0 || !info) return session.NotFound();
  // Found but not openable is a different trouble from not found: on Linux
  // it is usually the node's permissions, which the user can mend.
  kb::os::HidOpenResult opened = services.hid.Open(info->path, kb::os::HidOpenMode::kOverlapped);
  if (!opened.handle) {
    // In simulated mode only the raw error number is shown; otherwise the platform helper explains
    // the failure for that path.
    ctx.Err() << "kbctl devices: the keyboard is present, but "
              << (ctx.simulated ? info->path + " cannot be opened (error " +
                                      std::to_string(opened.error) + ")."
                                : kb::os::ExplainHidOpenFailure(info->path, opened.error))
              << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace
KBCTL_REGISTER(kDevices);
}  // namespace kbctl
