/*
 * Builds the name-to-id table at compile time. Names listed in id order get consecutive ids from
 * kNamedIdFirst, and a sentinel row is put in front. The whole array is then sorted by name so
 * FindNamedId can binary search it. FindNamedIdName scans linearly because the table is not in id
 * order. The static_asserts tie the list length to kNamedIdCount and kNamedIdLast, so adding a
 * name means changing both constants.
 */
#include "platform/ui/named_ids.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace kb::ui {
namespace {

// In id order: the ids are consecutive from kNamedIdFirst, and the ranges
// that handlers dispatch on (each colour row) depend on this order.
constexpr std::array<const char*, kNamedIdCount - 1> kNamesInIdOrder = {
    "title", "btn_more", "btn_min", "img_keyboard", "cmb_led_mode", "btn_restore_factory",
    "cmb_profile", "version", "logo_link", "btnMin", "btnRestore", "btnCancel",
    "text_recording_keys", "tab_macro_mode_selection", "groupDel", "groupAdd", "groupImport", "groupExport",
    "item_up", "item_down", "item_delete", "item_clear", "macro_group", "group_name",
    "key_info", "col1", "key_code", "col2", "key_name", "col3",
    "key_state", "col4", "key_delay", "edit_macro_repeat_times", "edit_macro_delay_time", "chk_macro_realy_delay",
    "chk_macro_fixed_delay", "chk_macro_no_delay", "chk_macro_record", "chk_single_record", "edit_single_key", "cmb_media_keys",
    "cmb_function_keys", "btnOK", "btnDelete", "msgtitle", "msgicon", "msgtext",
    "btnSwitch", "button1st", "button2nd", "button3rd", "bar_brightness_parent", "bar_brightness",
    "bar_speed_parent", "bar_speed", "radio_direction_parent", "radio_direction_left", "radio_direction_right", "bar_color_parent",
    "bar_color0", "bar_color1", "bar_color2", "bar_color3", "bar_color4", "bar_color5",
    "bar_color6", "bar_color7", "bar_color_parent_black", "bar_color00", "bar_color11", "bar_color22",
    "bar_color33", "bar_color44", "bar_color55", "bar_color66", "bar_color77", "udef_area_parent",
    "udef_area1_color1", "udef_area1_color2", "udef_area1_color3", "udef_area1_color4", "udef_area1_color5", "udef_area1_color6",
    "udef_area1_color7", "udef_area1_color8", "udef_area3_color1", "udef_area3_color2", "udef_area3_color3", "udef_area3_color4",
    "udef_area3_color5", "udef_area3_color6", "udef_area3_color7", "udef_area3_color8", "udef_area5_color1", "udef_area5_color2",
    "udef_area5_color3", "udef_area5_color4", "udef_area5_color5", "udef_area5_color6", "udef_area5_color7", "udef_area5_color8",
    "udef_area2_color1", "udef_area2_color2", "udef_area2_color3", "udef_area2_color4", "udef_area2_color5", "udef_area2_color6",
    "udef_area2_color7", "udef_area2_color8", "udef_area4_color1", "udef_area4_color2", "udef_area4_color3", "udef_area4_color4",
    "udef_area4_color5", "udef_area4_color6", "udef_area4_color7", "udef_area4_color8", "udef_area6_color1", "udef_area6_color2",
    "udef_area6_color3", "udef_area6_color4", "udef_area6_color5", "udef_area6_color6", "udef_area6_color7", "udef_area6_color8",
};

// For example, "title" gets 65536, "btn_more" 65537 and the sentinel 65535. Sorting compares
// bytes: every listed name starts lowercase, above '_', so the sentinel lands first. "btnMin"
// sorts before "btn_more" because 'M' is below '_'.
constexpr std::array<NamedId, kNamedIdCount> BuildSorted() {
  std::array<NamedId, kNamedIdCount> t{};
  t[0] = {"_name_start", kNamedIdSentinel};
  for (std::size_t i = 0; i < kNamesInIdOrder.size(); ++i)
    t[i + 1] = {kNamesInIdOrder[i], kNamedIdFirst + static_cast<int>(i)};
  std::sort(t.begin(), t.end(), [](const NamedId& a, const NamedId& b) {
    return std::string_view(a.name) < std::string_view(b.name);
  });
  return t;
}

constexpr std::array<NamedId, kNamedIdCount> kSorted = BuildSorted();
// The count is 126 names plus the sentinel row.
static_assert(kNamesInIdOrder.size() + 1 == kNamedIdCount);
// 65536 + 126 − 1 = 65661, the last id.
static_assert(kNamedIdFirst + static_cast<int>(kNamesInIdOrder.size()) - 1 == kNamedIdLast);

}  // namespace

std::span<const NamedId> NamedIdTable() { return kSorted; }

// The table must be sorted by name in the same byte order, or lower_bound misses entries. A null
// name or an absent name gives 0, which no row uses since ids start at 65535.
int FindNamedId(std::span<const NamedId> table, const char* name) {
  if (!name) return 0;
  const std::string_view key(name);
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const NamedId& e, std::string_view k) { return e.name < k; });
  return (it != table.end() && key == it->name) ? it->id : 0;
}

// Returns the first row with that id. 65535 gives the sentinel's name.
const char* FindNamedIdName(std::span<const NamedId> table, int id) {
  for (const NamedId& e : table)
    if (e.id == id) return e.name;
  return nullptr;
}

}  // namespace kb::ui
