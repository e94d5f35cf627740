/*
 * Checks FindKeyUsage, which maps a code to its catalogue entry, and KeyUsageCatalogue, the full
 * ordered list of 205 entries. A code with no entry gives an entry with an empty name and page and
 * usage 0. Different codes may share a name, as the two Return and two Mute cases show.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "keys/key_usage.h"

namespace kb {
namespace {

struct LookupCase {
  KeyCode code;
  std::string_view name;
};

// Codes are printed in hex so a failing instance is easy to find in the list.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << std::hex << "0x" << c.code; }

class FindKeyUsageTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindKeyUsageTest, NamesTheCode) {
  EXPECT_EQ(FindKeyUsage(GetParam().code).name, GetParam().name);
}

// Names must match exactly, including the trailing blank of "Keypad , " and the spellings of
// "Intl'2" and "Int'l 3". Codes 0x700A5 to 0x700DF fall in a gap. 0x170004 has the same low part
// as A but no name, so the upper part of the code must match too.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, FindKeyUsageTest,
    ::testing::Values(LookupCase{0x70022, "5"}, LookupCase{0x70027, "0"},
                      LookupCase{0x70028, "Return"}, LookupCase{0x7009E, "Return"},
                      LookupCase{0x70004, "A"}, LookupCase{0x70031, "\\"},
                      LookupCase{0x70085, "Keypad , "}, LookupCase{0x70088, "Intl'2"},
                      LookupCase{0x70089, "Int'l 3"}, LookupCase{0x700A4, "ExSel"},
                      LookupCase{0x700E0, "Left Control"}, LookupCase{0x700E7, "Right GUI"},
                      LookupCase{0x700A5, ""}, LookupCase{0x700DF, ""},
                      LookupCase{0x70100, ""}, LookupCase{0, ""},
                      LookupCase{0x10001, "Mouse Left"}, LookupCase{0x10005, "Mouse Right Side"},
                      LookupCase{0x90001, ""}, LookupCase{0x10081, "System Power"},
                      LookupCase{0xC00EA, "Volume Down"}, LookupCase{0xC00E2, "Mute"},
                      LookupCase{0xC00E9, "Volume Up"}, LookupCase{0x7007F, "Mute"},
                      LookupCase{0xC022A, "WWW Favorites"}, LookupCase{0x170004, ""}));

// The first three rows come before "No Event" at index 3. After that, row 3 + n holds usage n of
// that block, so F1 is at 3 + 0x3A. Each page/usage pair appears only once.
TEST(KeyUsageCatalogueTest, HasEveryRowOnceInOrder) {
  auto rows = KeyUsageCatalogue();
  ASSERT_EQ(rows.size(), 205u);
  std::set<std::pair<int, int>> seen;
  for (const KeyUsageEntry& row : rows) {
    EXPECT_FALSE(row.name.empty());
    EXPECT_TRUE(seen.emplace(row.page, row.usage).second) << row.name;
  }
  EXPECT_EQ(rows.front().name, "System Power");
  EXPECT_EQ(rows[3].name, "No Event");
  EXPECT_EQ(rows[3 + 0x3A].name, "F1");
  EXPECT_EQ(rows[3 + 0x73].name, "F24");
  EXPECT_EQ(rows[3 + 0x98].name, "Lang 9");
  EXPECT_EQ(rows.back().name, "Mouse Right Side");
}

// 0xFFFFFFFF is in no entry, so the shared empty entry comes back.
TEST(KeyUsageCatalogueTest, EmptyEntryHasNoPageOrUsage) {
  const KeyUsageEntry& empty = FindKeyUsage(0xFFFFFFFF);
  EXPECT_EQ(empty.page, 0);
  EXPECT_EQ(empty.usage, 0);
  EXPECT_TRUE(empty.name.empty());
}

}  // namespace
}  // namespace kb
