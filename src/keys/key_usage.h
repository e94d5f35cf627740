#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "contracts/key_code.h"

namespace kb {

// One row of the display-name table. Names are UTF-8.
struct KeyUsageEntry {
  std::uint16_t usage = 0;
  std::uint16_t page = 0;
  std::string_view name;
};

// The fixed table of named usages, in lookup order (first match wins).
std::span<const KeyUsageEntry> KeyUsageCatalogue();

// The first row naming `code`, or the empty entry (page 0, usage 0, no name).
const KeyUsageEntry& FindKeyUsage(KeyCode code);

}  // namespace kb
