/*
 * Loads config.xml into the process-wide AppConfig. Load and LoadFromText parse with pugixml and
 * call Fill only on success, so a failure changes nothing. Fill assigns every field: the language
 * flag, USB numbers read as hex, the website, and the rebuilt media and combination lists. A
 * parsed document therefore replaces even the settings it does not mention. ParseComboCode turns a
 * combination's code text into steps, and indexed lookups check their range.
 */
#include "datafiles/app_config.h"

#include <pugixml.hpp>

#include "datafiles/number_text.h"
#include "platform/os/file_checks.h"

namespace kb {

using os::IsPlainFile;
namespace {

// Splits at `separator`, skipping empty pieces.
std::vector<std::string_view> SplitNonEmpty(std::string_view text, char separator) {
  // For example, "a,,b," gives {"a","b"}. The pieces view into text, so it must outlive them.
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const std::size_t at = text.find(separator);
    const std::string_view piece = text.substr(0, at);
    if (!piece.empty()) pieces.push_back(piece);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return pieces;
}

std::int32_t HexAttribute(const pugi::xml_node& node, const char* name) {
  // A missing attribute reaches the number reader as an empty string.
  return TextToInt32(node.attribute(name).as_string(), 16);
}

}  // namespace

AppConfig& AppConfig::Instance() {
  // Never destroyed: threads still running at exit may read it.
  static AppConfig* const instance = new AppConfig;
  return *instance;
}

std::vector<ComboStep> ParseComboCode(std::string_view code) {
  std::string compact;
  compact.reserve(code.size());
  // Only the space character is removed; tabs and other blanks stay.
  for (char c : code) {
    if (c != ' ') compact.push_back(c);
  }
  std::vector<ComboStep> steps;
  // The pieces view into the local compact string and are used only while it lives. For example,
  // "224:10, 6" gives {224,10} and {6,0}.
  for (std::string_view piece : SplitNonEmpty(compact, ',')) {
    const std::vector<std::string_view> parts = SplitNonEmpty(piece, ':');
    // A piece made only of colons has no parts and is skipped.
    if (parts.empty()) continue;
    ComboStep step;
    step.code = TextToInt32(parts[0], 10);
    // Parts after the second are ignored, and a missing delay stays 0.
    if (parts.size() > 1) step.delay = TextToInt32(parts[1], 10);
    steps.push_back(step);
  }
  return steps;
}

bool AppConfig::Load(const std::filesystem::path& file) {
  // A path that is not a plain file is refused before parsing, leaving every setting as it was.
  if (!IsPlainFile(file)) return false;
  pugi::xml_document doc;
  if (!doc.load_file(file.c_str())) return false;
  Fill(doc);
  return true;
}

bool AppConfig::LoadFromText(std::string_view text) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) return false;
  Fill(doc);
  return true;
}

void AppConfig::Fill(const pugi::xml_document& doc) {
  // Only the exact text "cn" sets the flag; a missing element or any other value clears it.
  chinese_ = std::string_view(doc.child("local").attribute("language").as_string()) == "cn";
  const pugi::xml_node usb = doc.child("usb");
  vendor_id_ = HexAttribute(usb, "vid");
  product_id_ = HexAttribute(usb, "pid");
  interface_number_ = HexAttribute(usb, "interface");
  subdevice_ = HexAttribute(usb, "subdevice");
  website_ = doc.child("website").attribute("url").as_string();
  media_keys_.clear();
  // A missing element has no children, so the list stays empty.
  for (const pugi::xml_node& key : doc.child("funkey").children()) {
    // Comments, text and other non-element nodes are skipped.
    if (key.type() != pugi::node_element) continue;
    MediaKeyEntry entry;
    entry.name = key.attribute("name").as_string();
    // Entries without a name are dropped, which is what keeps MediaKeyEntry names non-empty.
    if (entry.name.empty()) continue;
    entry.code = TextToUInt32(key.attribute("code").as_string(), 16);
    entry.path = key.attribute("path").as_string();
    entry.argm = key.attribute("argm").as_string();
    media_keys_.push_back(std::move(entry));
  }
  combo_keys_.clear();
  for (const pugi::xml_node& key : doc.child("combkey").children()) {
    if (key.type() != pugi::node_element) continue;
    // Unlike media keys, combination entries are kept even without a name.
    ComboKeyEntry entry;
    entry.name = key.attribute("name").as_string();
    entry.steps = ParseComboCode(key.attribute("code").as_string());
    combo_keys_.push_back(std::move(entry));
  }
}

const MediaKeyEntry* AppConfig::MediaKey(std::int64_t index) const {
  // Negatives are rejected first, so the unsigned comparison cannot wrap.
  if (index < 0 || static_cast<std::uint64_t>(index) >= media_keys_.size()) return nullptr;
  return &media_keys_[static_cast<std::size_t>(index)];
}

const ComboKeyEntry* AppConfig::ComboKey(std::int64_t index) const {
  if (index < 0 || static_cast<std::uint64_t>(index) >= combo_keys_.size()) return nullptr;
  return &combo_keys_[static_cast<std::size_t>(index)];
}

}  // namespace kb
