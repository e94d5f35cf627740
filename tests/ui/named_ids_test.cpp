/*
 * Checks the table of named ids and its lookups by name and by id.
 */
#include "platform/ui/named_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

using kb::ui::FindNamedId;
using kb::ui::NamedIdTable;

// The 127 unique ids from 65535 to 65661 must be exactly contiguous, since 65661 - 65535 + 1 =
// 127. Names must be in strictly ascending byte order, which also rules out duplicate names.
TEST(NamedIdTable, HasAllRowsSortedByNameWithUniqueIds) {
  const auto t = NamedIdTable();
  ASSERT_EQ(t.size(), 127u);
  std::set<int> ids;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(std::string_view(t[i - 1].name), std::string_view(t[i].name)) << i;
    }
    ids.insert(t[i].id);
  }
  ASSERT_EQ(ids.size(), 127u);
  EXPECT_EQ(*ids.begin(), 65535);
  EXPECT_EQ(*ids.rbegin(), 65661);
  // Consecutive from 65536 after the sentinel.
  int expect = 65535;
  // A std::set iterates in ascending order, so each id must be the previous one plus one.
  for (int id : ids) EXPECT_EQ(id, expect++);
}

TEST(NamedIdTable, KnownNamesHaveTheirIds) {
  struct Row {
    const char* name;
    int id;
  };
  static constexpr Row kRows[] = {
      {"_name_start", 65535},        {"title", 65536},
      {"btn_more", 65537},           {"version", 65543},
      {"logo_link", 65544},          {"tab_macro_mode_selection", 65549},
      {"macro_group", 65558},        {"group_name", 65559},
      {"key_info", 65560},           {"col1", 65561},
      {"key_delay", 65568},          {"chk_macro_record", 65574},
      {"btnOK", 65579},              {"btnDelete", 65580},
      {"msgtitle", 65581},           {"button3rd", 65587},
      {"bar_brightness", 65589},     {"radio_direction_left", 65593},
      {"radio_direction_right", 65594}, {"bar_color0", 65596},
      {"bar_color7", 65603},         {"bar_color00", 65605},
      {"bar_color77", 65612},        {"udef_area_parent", 65613},
      {"udef_area1_color1", 65614},  {"udef_area3_color1", 65622},
      {"udef_area5_color1", 65630},  {"udef_area2_color1", 65638},
      {"udef_area4_color8", 65653},  {"udef_area6_color8", 65661},
  };
  // Samples across the table, including ids at both ends, must resolve to their ids.
  for (const Row& r : kRows) EXPECT_EQ(FindNamedId(NamedIdTable(), r.name), r.id) << r.name;
}

// A miss gives 0 by name and nullptr by id. 65662 is one past the last id.
TEST(NamedIdTable, LookupMissesGiveZeroOrNull) {
  EXPECT_EQ(FindNamedId(NamedIdTable(), "btn_close"), 0);
  EXPECT_EQ(FindNamedId(NamedIdTable(), "BTNOK"), 0);  // names are case-sensitive
  EXPECT_EQ(FindNamedId(NamedIdTable(), ""), 0);
  // A null name is treated as a miss and gives 0.
  EXPECT_EQ(FindNamedId(NamedIdTable(), nullptr), 0);
  EXPECT_EQ(kb::ui::FindNamedIdName(NamedIdTable(), 65662), nullptr);
  EXPECT_EQ(std::string(kb::ui::FindNamedIdName(NamedIdTable(), 65622)), "udef_area3_color1");
}
