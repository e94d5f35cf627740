/*
 * Serves fixed sample rows to list views found by name. Each table entry gives a list name, the
 * row child that shows each column, the header names for multi-column lists, and the rows.
 * FillSampleLists looks each list up under a root window and installs an adapter. The adapter
 * keeps a reference into the static table, which outlives it.
 */
#include "preview_samples.h"

#include <pugixml.hpp>

#include <memory>
#include <vector>

#include "platform/ui/adapter.h"
#include "platform/ui/listview.h"

namespace uires_tools {
namespace {

using Rows = std::vector<std::vector<const char*>>;

struct SampleList {
  const char* list;
  // cells[c] names the child of every row panel that shows column c.
  std::vector<const char*> cells;    // row child per column
  std::vector<const char*> columns;  // header cell names (multi-column lists)
  Rows rows;
};

// Lists that a layout lacks are skipped, so one table serves every layout.
const SampleList kSamples[] = {
    {"macro_group", {"group_name"}, {},
     {{"Combo attack"}, {"Open browser"}, {"Copy and paste"}, {"Burst fire"}}},
    {"key_info", {"key_code", "key_name", "key_state", "key_delay"}, {"col1", "col2", "col3", "col4"},
     {{"700e0", "Left Control", "key down", "0"},
      {"70006", "C", "key down", "32"},
      {"70006", "C", "key up", "85"},
      {"700e0", "Left Control", "key up", "12"},
      {"7002c", "Space", "key down", "240"},
      {"7002c", "Space", "key up", "60"}}},
    {"gallery_groups", {"sample0"}, {}, {{"Macro 1"}, {"Macro 2"}, {"Macro 3"}}},
    {"gallery_events", {"sample0", "sample1", "sample2"}, {"c1", "c2", "c3"},
     {{"70004", "A", "key down"}, {"70004", "A", "key up"}, {"700e1", "Left Shift", "key down"}}},
};

template <class Base>
class SampleAdapter : public Base {
 public:
  explicit SampleAdapter(const SampleList& s) : m_s(s) {}
  int getCount() override { return static_cast<int>(m_s.rows.size()); }
  void getView(int position, kb::ui::SItemPanel* row, const pugi::xml_node& tmpl) override {
    // A recycled row panel already has its children, so the template is inflated only once per
    // panel.
    if (row->GetChildrenCount() == 0) row->InitFromTemplate(tmpl);
    const auto& cells = m_s.rows[static_cast<std::size_t>(position)];
    // Surplus cells or cell names are ignored, and a row child missing from the template is
    // skipped.
    for (std::size_t c = 0; c < cells.size() && c < m_s.cells.size(); ++c)
      if (auto* w = row->FindChildByName(QString::fromLatin1(m_s.cells[c])))
        w->SetWindowText(QString::fromUtf8(cells[c]), false);
  }

 protected:
  const SampleList& m_s;
};

class SampleMcAdapter : public SampleAdapter<kb::ui::SMcAdapterBase> {
 public:
  using SampleAdapter::SampleAdapter;
  QString GetColumnName(int col) const override {
    // Columns past the table get an empty name.
    return col < static_cast<int>(m_s.columns.size()) ? QString::fromLatin1(m_s.columns[col]) : QString();
  }
};

}  // namespace

void FillSampleLists(kb::ui::SWindow& root) {
  for (const SampleList& s : kSamples) {
    kb::ui::SWindow* w = root.FindChildByName(QString::fromLatin1(s.list));
    // Multi-column views are tried first and get header names; other list views get the plain
    // adapter; anything else is left alone. The second row is selected in multi-column lists and
    // the first in plain ones, so the selected look shows in the picture.
    if (auto* mc = dynamic_cast<kb::ui::SMCListView*>(w)) {
      mc->SetAdapter(std::make_shared<SampleMcAdapter>(s));
      mc->SetSel(1);
    } else if (auto* lv = dynamic_cast<kb::ui::SListView*>(w)) {
      lv->SetAdapter(std::make_shared<SampleAdapter<kb::ui::SAdapterBase>>(s));
      lv->SetSel(0);
    }
  }
}

}  // namespace uires_tools
