/*
 * Turns numeric fields of the data files into words, formats numbers as hex, parses index
 * arguments strictly and prints JSON indented by two spaces. The helpers are independent and share
 * no state.
 */
#pragma once
// Wording shared by the commands that show the data files.
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kbctl {

inline std::string_view AssignmentTypeText(std::int32_t type) {
  switch (type) {
    case 0: return "macro";
    case 1: return "single key";
    case 2: return "media key";
    case 3: return "key combination";
    default: return "unknown";
  }
}

inline std::string_view DelayModeText(std::int32_t mode) {
  switch (mode) {
    case 0: return "real";
    case 1: return "fixed";
    case 2: return "none";
    default: return "unknown";
  }
}

// Codes outside the listed ones, 0 and 7 among them, read as none rather than unknown.
inline std::string_view PlayModeText(std::int32_t play) {
  switch (play) {
    case 1: return "DirectKey";
    case 2: return "Combination";
    case 3: return "WhileHeld";
    case 4: return "Toggle";
    case 5: return "UntilOtherKey";
    case 6: return "UntilAnyKey";
    case 8: return "Macro";
    default: return "none";
  }
}

// Lowercase digits with no padding: 255 gives 0xff and 0 gives 0x0. Twelve chars hold the eight
// digits a 32-bit value can need.
inline std::string Hex(std::uint32_t value) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return "0x" + std::string(digits, end);
}

// Only a text that is wholly a decimal number counts. "12a", "+3", an empty text and values
// outside int32 give nullopt, while "-3" is taken.
inline std::optional<std::int32_t> ParseIndex(std::string_view text) {
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Names in the files may hold bytes that are not UTF-8; JSON output replaces
// them rather than failing.
inline void PrintJson(std::ostream& out, const nlohmann::ordered_json& j) {
  out << j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace kbctl
