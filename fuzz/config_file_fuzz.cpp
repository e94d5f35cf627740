// Fuzzes the reading of config.xml and the C-style number reading it shares
// with the other data files. The numbers are checked against the C library's
// own conversion on a platform whose long is 32 bits: saturating, with an
// unsigned minus sign negating modulo 2^32.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/app_config.h"
#include "datafiles/number_text.h"
#include "fuzz_check.h"

namespace {

using kb::fuzz::Require;

// Reference reading of a signed 32-bit number: strtoll's result is clamped to the int32 range, so
// "0x80000000" in base 16 (2147483648) gives INT32_MAX and "-0x80000001" gives INT32_MIN; text
// with no digits gives 0.
std::int32_t CSigned(const std::string& text, int base) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, base);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// Reference reading of an unsigned number as a 32-bit strtoul would do it: the magnitude saturates
// at UINT32_MAX, and a leading minus then negates modulo 2^32.
std::uint32_t CUnsigned(const std::string& text, int base) {
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, base);
  // ERANGE means the magnitude is beyond 64 bits and so beyond 32 too; errno was cleared first so
  // a leftover value cannot trigger this.
  if (errno == ERANGE) return UINT32_MAX;
  // strtoull negates a leading minus itself; undo it to see the magnitude.
  const std::size_t sign = text.find_first_not_of(" \t\n\v\f\r");
  // The sign sits at the first character that is not C whitespace; a '+' leaves the value as it
  // is.
  const bool negative = sign != std::string::npos && text[sign] == '-';
  // Example: "-1" makes strtoull return ULLONG_MAX; 0 - ULLONG_MAX gives back the magnitude 1.
  const unsigned long long magnitude = negative ? 0ULL - value : value;
  if (magnitude > UINT32_MAX) return UINT32_MAX;
  const auto low = static_cast<std::uint32_t>(magnitude);
  // Continuing "-1": low is 1 and 0u - 1 is 0xFFFFFFFF; "-4294967296" has magnitude 2^32 and has
  // already returned UINT32_MAX unnegated.
  return negative ? 0u - low : low;
}

void CheckNumbers(const std::string& text) {
  for (int base : {10, 16}) {
    Require(kb::TextToInt32(text, base) == CSigned(text, base), "signed number reading");
    Require(kb::TextToUInt32(text, base) == CUnsigned(text, base), "unsigned number reading");
  }
}

// Reference splitting of a combination code: spaces go, commas separate steps, colons separate
// fields, and the first two fields are read in decimal (a missing second one is 0). For example,
// "1:20, 3" gives {1,20} and {3,0}.
std::vector<kb::ComboStep> ReferenceCombo(std::string code) {
  std::erase(code, ' ');
  std::vector<kb::ComboStep> steps;
  std::size_t start = 0;
  // The <= lets the last piece after a trailing comma, or an empty code, be visited; an empty
  // piece adds no step.
  while (start <= code.size()) {
    std::size_t end = code.find(',', start);
    if (end == std::string::npos) end = code.size();
    const std::string piece = code.substr(start, end - start);
    std::vector<std::string> parts;
    std::size_t p = 0;
    while (p <= piece.size()) {
      std::size_t q = piece.find(':', p);
      if (q == std::string::npos) q = piece.size();
      // Empty fields are dropped, so "1::2" has the fields 1 and 2 and "::5:" reads as {5,0}.
      if (q > p) parts.push_back(piece.substr(p, q - p));
      p = q + 1;
    }
    if (!parts.empty()) {
      steps.push_back({CSigned(parts[0], 10), parts.size() > 1 ? CSigned(parts[1], 10) : 0});
    }
    start = end + 1;
  }
  return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = kb::fuzz::InputText(data, size);
  // The first line on its own, as an attribute value would be.
  const std::string first = text.substr(0, std::min<std::size_t>(text.find('\0'), 64));
  CheckNumbers(first);

  kb::AppConfig config;
  pugi::xml_document doc;
  const bool parsed = static_cast<bool>(doc.load_buffer(text.data(), text.size()));
  // The config reader must accept input exactly when pugixml on its own parses the same bytes.
  Require(config.LoadFromText(text) == parsed, "config.xml loads exactly when it parses");
  if (!parsed) return 0;

  const pugi::xml_node usb = doc.child("usb");
  // A missing usb element or attribute reads as "" through pugixml, so the ids must then be 0.
  Require(config.vendor_id() == CSigned(usb.attribute("vid").as_string(), 16), "vid");
  Require(config.product_id() == CSigned(usb.attribute("pid").as_string(), 16), "pid");
  std::size_t media = 0;
  for (const pugi::xml_node& key : doc.child("funkey").children()) {
    // Text nodes, comments and keys with an empty name are skipped; the others must match the
    // config's media keys in order.
    if (key.type() != pugi::node_element || *key.attribute("name").as_string() == '\0') continue;
    Require(media < config.media_keys().size(), "a named media key is missing");
    const kb::MediaKeyEntry& entry = config.media_keys()[media++];
    Require(entry.name == key.attribute("name").as_string(), "media key name");
    Require(entry.code == CUnsigned(key.attribute("code").as_string(), 16), "media key code");
  }
  Require(media == config.media_keys().size(), "media keys without a name were kept");
  std::size_t combo = 0;
  // Unlike media keys, every element child counts here, named or not.
  for (const pugi::xml_node& key : doc.child("combkey").children()) {
    if (key.type() != pugi::node_element) continue;
    Require(combo < config.combo_keys().size(), "a combination is missing");
    const kb::ComboKeyEntry& entry = config.combo_keys()[combo++];
    Require(entry.steps == ReferenceCombo(key.attribute("code").as_string()), "combination steps");
    // Every attribute value of a combination is also checked as number text.
    for (const pugi::xml_attribute& a : key.attributes()) CheckNumbers(a.value());
  }
  Require(combo == config.combo_keys().size(), "extra combinations");
  return 0;
}
