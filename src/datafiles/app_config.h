#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/key_code.h"

namespace pugi {
class xml_document;
}

namespace kb {

// A ready-made media assignment offered by the macro dialog.
struct MediaKeyEntry {
  std::string name;  // never empty
  KeyCode code = 0;  // what a key assigned to this entry sends
  std::string path;  // kept with the entry; nothing acts on it
  std::string argm;  // kept with the entry; nothing acts on it
  bool operator==(const MediaKeyEntry&) const = default;
};

// One step of a key combination: a decimal key number (its low 8 bits are the
// keyboard-page usage id that plays) and the delay after it.
struct ComboStep {
  std::int32_t code = 0;
  std::int32_t delay = 0;
  bool operator==(const ComboStep&) const = default;
};

// A ready-made key combination offered by the macro dialog.
struct ComboKeyEntry {
  std::string name;  // may be empty
  std::vector<ComboStep> steps;
  bool operator==(const ComboKeyEntry&) const = default;
};

// The settings of config.xml. The program reads them once at start-up and
// never writes them. Text is UTF-8.
class AppConfig {
 public:
  // The process-wide settings, created empty on first use, never destroyed.
  static AppConfig& Instance();

  // Reads the file at `file`. When it cannot be read or parsed, every setting
  // keeps its current value and the result is false.
  bool Load(const std::filesystem::path& file);
  // Same, from the bytes of a document already in memory.
  bool LoadFromText(std::string_view text);

  bool chinese() const { return chinese_; }
  std::int32_t vendor_id() const { return vendor_id_; }
  std::int32_t product_id() const { return product_id_; }
  std::int32_t interface_number() const { return interface_number_; }
  std::int32_t subdevice() const { return subdevice_; }
  // The vendor's web site (<website url="https://..."/>), as written; empty
  // when not set. Whoever opens it checks that it is a web address.
  const std::string& website() const { return website_; }

  const std::vector<MediaKeyEntry>& media_keys() const { return media_keys_; }
  const std::vector<ComboKeyEntry>& combo_keys() const { return combo_keys_; }
  // Entry by position, or nullptr when the index is out of range.
  const MediaKeyEntry* MediaKey(std::int64_t index) const;
  const ComboKeyEntry* ComboKey(std::int64_t index) const;

 private:
  void Fill(const pugi::xml_document& doc);

  bool chinese_ = false;
  std::int32_t vendor_id_ = 0;
  std::int32_t product_id_ = 0;
  std::int32_t interface_number_ = 0;
  std::int32_t subdevice_ = 0;
  std::string website_;
  std::vector<MediaKeyEntry> media_keys_;
  std::vector<ComboKeyEntry> combo_keys_;
};

inline AppConfig& GetAppConfig() { return AppConfig::Instance(); }

// The steps of a combination's "code" attribute ("224:10, 6:10"): spaces
// removed, pieces split at commas and parts at colons with empty ones
// skipped; key code and delay read as C integers (saturating at 32 bits).
std::vector<ComboStep> ParseComboCode(std::string_view code);

}  // namespace kb
