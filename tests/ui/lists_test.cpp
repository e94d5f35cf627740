#include "test_util.h"

#include "platform/ui/edit.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/listview.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <pugixml.hpp>

using namespace kb::ui;

namespace {

// Group-list style adapter: one edit per row, rows report clicks.
class NamesAdapter : public SAdapterBase {
 public:
  std::vector<QString> names;
  std::vector<std::pair<int, QString>> edits;  // (row, text) from 768 notifications
  int binds = 0;
  int getCount() override { return static_cast<int>(names.size()); }
  void getView(int p, SItemPanel* row, const pugi::xml_node& tmpl) override {
    ++binds;
    if (row->GetChildrenCount() == 0) row->InitFromTemplate(tmpl);
    row->SetUserData(static_cast<std::uintptr_t>(p));
    auto* edit = row->FindChildByName<SEdit>(QStringLiteral("group_name"));
    if (!edit) return;
    edit->SetUserData(static_cast<std::uintptr_t>(p));
    edit->SetWindowText(names[static_cast<size_t>(p)]);
    edit->SubscribeEvent(kEvtRENotify, [this](EventArgs& e) {
      edits.emplace_back(static_cast<int>(e.sender->GetUserData()), e.sender->GetWindowText());
      return true;
    }, this);
  }
};

// Event-list style adapter with the sort protocol of a multi-column list.
class RowsAdapter : public SMcAdapterBase {
 public:
  int rows = 0;
  bool keepMarks = true;
  int getCount() override { return rows; }
  void getView(int p, SItemPanel* row, const pugi::xml_node& tmpl) override {
    if (row->GetChildrenCount() == 0) row->InitFromTemplate(tmpl);
    row->FindChildByName(QStringLiteral("key_code"))->SetWindowText(QString::number(p, 16), false);
  }
  QString GetColumnName(int col) const override { return QStringLiteral("col%1").arg(col + 1); }
  bool OnSort(int col, SortFlag* marks, int count) override {
    const SortFlag now = marks[col] == kSortUp ? kSortDown : kSortUp;
    for (int i = 0; i < count; ++i) marks[i] = kSortNone;
    marks[col] = now;
    return keepMarks;
  }
};

class ListsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = std::make_unique<SHostWnd>(QStringLiteral("LAYOUT:lists"));
    ASSERT_TRUE(host->Create());
    list = host->FindChildByName<SListView>(QStringLiteral("macro_group"));
    mc = host->FindChildByName<SMCListView>(QStringLiteral("key_info"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(mc, nullptr);
  }
  void TearDown() override {
    host.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<SHostWnd> host;
  SListView* list = nullptr;
  SMCListView* mc = nullptr;
};

}  // namespace

TEST_F(ListsTest, ObserversFollowAttachAndDetach) {
  auto a = std::make_shared<NamesAdapter>();
  auto b = std::make_shared<NamesAdapter>();
  list->SetAdapter(a);
  EXPECT_EQ(a->ObserverCount(), 1);
  list->SetAdapter(b);
  EXPECT_EQ(a->ObserverCount(), 0);
  EXPECT_EQ(b->ObserverCount(), 1);
  host.reset();  // the list goes away with its window
  EXPECT_EQ(b->ObserverCount(), 0);
  EXPECT_EQ(b.use_count(), 1);
}

TEST_F(ListsTest, ChangedRebindsReusingRowsInvalidatedRebuilds) {
  auto a = std::make_shared<NamesAdapter>();
  list->SetAdapter(a);
  EXPECT_EQ(list->GetItemCount(), 0);
  a->names = {QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")};
  a->notifyDataSetChanged();
  ASSERT_EQ(list->GetItemCount(), 3);
  SItemPanel* row0 = list->GetItemPanel(0);
  EXPECT_EQ(row0->FindChildByName<SEdit>(QStringLiteral("group_name"))->GetWindowText(),
            QStringLiteral("g1"));
  EXPECT_EQ(host->FindChildByName(QStringLiteral("group_name")), nullptr);  // rows are not in the tree
  ASSERT_TRUE(list->SetSel(2));
  a->names.pop_back();
  a->notifyDataSetChanged();
  EXPECT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemPanel(0), row0);  // reused
  EXPECT_EQ(list->GetSel(), -1);            // the selected row is gone
  EXPECT_EQ(row0->GetChildrenCount(), 1);   // built once
  a->notifyDataSetInvalidated();
  EXPECT_EQ(list->GetItemCount(), 2);
  EXPECT_NE(list->GetItemPanel(0)->FindChildByName(QStringLiteral("group_name")), nullptr);
  EXPECT_FALSE(list->SetSel(5));
}

TEST_F(ListsTest, RowClickSelectsAndRaisesCommandFromTheRow) {
  auto a = std::make_shared<NamesAdapter>();
  a->names = {QStringLiteral("g1"), QStringLiteral("g2")};
  list->SetAdapter(a);
  host->show();
  std::vector<int> clicked;
  std::vector<std::pair<int, int>> sel;
  list->SubscribeEvent(kEvtLVSelChanged, [&](EventArgs& e) {
    auto& s = static_cast<EventLVSelChanged&>(e);
    sel.emplace_back(s.iOldSel, s.iNewSel);
    return true;
  });
  for (int p = 0; p < 2; ++p)
    list->GetItemPanel(p)->SubscribeEvent(kEvtCmd, [&](EventArgs& e) {
      clicked.push_back(static_cast<int>(e.sender->GetUserData()));
      return true;
    });
  // A click on the row outside its edit.
  QTest::mouseClick(list->GetItemPanel(1), Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(clicked, std::vector<int>{1});
  EXPECT_EQ(list->GetSel(), 1);
  EXPECT_EQ(sel, (std::vector<std::pair<int, int>>{{-1, 1}}));
}

TEST_F(ListsTest, EditsInsideRowsReportTextChanges) {
  auto a = std::make_shared<NamesAdapter>();
  a->names = {QStringLiteral("g1"), QStringLiteral("g2")};
  list->SetAdapter(a);
  a->notifyDataSetChanged();  // rebinding subscribes again with the same key
  a->edits.clear();
  host->show();
  auto* edit = list->GetItemPanel(1)->FindChildByName<SEdit>(QStringLiteral("group_name"));
  edit->LineEdit()->setFocus();
  edit->LineEdit()->end(false);
  QTest::keyClick(edit->LineEdit(), Qt::Key_X);
  EXPECT_EQ(a->edits, (std::vector<std::pair<int, QString>>{{1, QStringLiteral("g2x")}}));
}

TEST_F(ListsTest, MultiColumnCellsAndSortMarks) {
  auto a = std::make_shared<RowsAdapter>();
  a->rows = 20;
  mc->SetAdapter(a);
  host->resize(400, 300);
  ASSERT_EQ(mc->GetColumnCount(), 3);
  SItemPanel* row = mc->GetItemPanel(17);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->FindChildByName(QStringLiteral("key_code"))->GetWindowText(), QStringLiteral("11"));
  EXPECT_EQ(row->FindChildByName(QStringLiteral("col2"))->GetWindowRect(), QRect(60, 0, 70, 22));
  EXPECT_EQ(row->FindChildByName(QStringLiteral("col3"))->GetWindowRect(), QRect(130, 0, 50, 22));

  std::vector<int> headerClicks;
  mc->SubscribeEvent(kEvtHeaderClick, [&](EventArgs& e) {
    headerClicks.push_back(static_cast<EventHeaderClick&>(e).iItem);
    return true;
  });
  auto marks = [&] {
    std::vector<int> m;
    for (int i = 0; i < mc->GetColumnCount(); ++i) m.push_back(mc->GetColumn(i).mark);
    return m;
  };
  host->show();
  QTest::mouseClick(mc, Qt::LeftButton, {}, mc->GetHeaderItemRect(1).center());
  EXPECT_EQ(marks(), (std::vector<int>{kSortNone, kSortUp, kSortNone}));
  mc->ClickHeader(1);
  EXPECT_EQ(marks(), (std::vector<int>{kSortNone, kSortDown, kSortNone}));
  mc->ClickHeader(0);
  EXPECT_EQ(marks(), (std::vector<int>{kSortUp, kSortNone, kSortNone}));
  a->keepMarks = false;  // the adapter refuses: marks stay
  mc->ClickHeader(2);
  EXPECT_EQ(marks(), (std::vector<int>{kSortUp, kSortNone, kSortNone}));
  mc->ClickHeader(3);  // out of range: nothing
  EXPECT_EQ(headerClicks, (std::vector<int>{1, 1, 0, 2}));
  EXPECT_EQ(mc->GetItemPanel(0)->FindChildByName(QStringLiteral("key_code"))->GetWindowText(),
            QStringLiteral("0"));  // rows are never reordered by the list
}

// Rows are resized after binding (when the list is shown, resized or its
// data changes); the cells must keep their columns through every resize.
TEST_F(ListsTest, CellsKeepTheirColumnsWhenRowsAreResized) {
  auto a = std::make_shared<RowsAdapter>();
  a->rows = 3;
  mc->SetAdapter(a);
  const auto expectColumns = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int p = 0; p < mc->GetItemCount(); ++p) {
      SItemPanel* row = mc->GetItemPanel(p);
      EXPECT_EQ(row->FindChildByName(QStringLiteral("col2"))->GetWindowRect(),
                QRect(60, 0, 70, 22));
      EXPECT_EQ(row->FindChildByName(QStringLiteral("col3"))->GetWindowRect(),
                QRect(130, 0, 50, 22));
    }
  };
  host->show();
  QApplication::processEvents();
  expectColumns("shown");
  host->resize(520, 340);
  QApplication::processEvents();
  expectColumns("resized");
  a->rows = 4;
  a->notifyDataSetChanged();
  QApplication::processEvents();
  expectColumns("data changed");
}
