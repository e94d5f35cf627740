#pragma once
// Control names shared by layouts and code, with their numeric ids. The
// table is sorted by name (byte order) and starts with a sentinel row.
// Qt-free: code outside the UI layer may use the ids too.

#include <cstddef>
#include <span>

namespace kb::ui {

struct NamedId {
  const char* name;
  int id;
};

inline constexpr std::size_t kNamedIdCount = 127;
inline constexpr int kNamedIdSentinel = 65535;  // "_name_start"
inline constexpr int kNamedIdFirst = 65536;
inline constexpr int kNamedIdLast = 65661;

std::span<const NamedId> NamedIdTable();
// Binary search in a table sorted by name; 0 when absent.
int FindNamedId(std::span<const NamedId> table, const char* name);
// Linear search by id; nullptr when absent.
const char* FindNamedIdName(std::span<const NamedId> table, int id);

}  // namespace kb::ui
