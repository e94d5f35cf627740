/*
 * Drives the two lists of the "lists" layout through small adapters and checks what each list does
 * with them. NamesAdapter binds one edit per row and records the text reports of those edits,
 * while RowsAdapter writes each row's index in hex and answers the sort handshake of the
 * multi-column list. Each test builds a host window in SetUp, attaches a fresh adapter, and then
 * drives it with notifyDataSetChanged, notifyDataSetInvalidated, scrolling, selection or simulated
 * input. It then checks row panels, selection, events and sort marks. Rows are reached through
 * GetItemPanel, because they are not found by name from the host.
 */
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
  // Row texts. getCount reports the size of this vector, so the list sees a change only after a
  // notify call.
  std::vector<QString> names;
  std::vector<std::pair<int, QString>> edits;  // (row, text) from 768 notifications
  // Counts getView calls, including rebinds of reused panels.
  int binds = 0;
  int getCount() override { return static_cast<int>(names.size()); }
  void getView(int p, SItemPanel* row, const pugi::xml_node& tmpl) override {
    ++binds;
    // Only an empty panel is filled from the template. A reused panel keeps its children, which is
    // why a rebound row still has a single child.
    if (row->GetChildrenCount() == 0) row->InitFromTemplate(tmpl);
    // The row index is stored on the panel and on its edit, so the click and text handlers can
    // report their row without any lookup.
    row->SetUserData(static_cast<std::uintptr_t>(p));
    auto* edit = row->FindChildByName<SEdit>(QStringLiteral("group_name"));
    if (!edit) return;
    edit->SetUserData(static_cast<std::uintptr_t>(p));
    edit->SetWindowText(names[static_cast<size_t>(p)]);
    // Keyed by this, so the subscription repeated on every rebind must not add a second handler.
    // The edit test expects exactly one record per key press.
    edit->SubscribeEvent(kEvtRENotify, [this](EventArgs& e) {
      // The row comes from the sender's user data as set by the latest bind, so a reused edit
      // reports its current row.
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
    // Writes the index in hexadecimal: row 17 shows "11" and row 9999 shows "270f".
    row->FindChildByName(QStringLiteral("key_code"))->SetWindowText(QString::number(p, 16), false);
  }
  // Columns are named from one: column 0 gives "col1".
  QString GetColumnName(int col) const override { return QStringLiteral("col%1").arg(col + 1); }
  // Toggles the clicked column to down if it was up and to up otherwise, then clears every other
  // column. For example, {none, up, none} with col 1 gives {none, down, none}. The return value
  // tells the list whether to keep the new marks; with false, the test expects the old marks to
  // stay even though this array was rewritten.
  bool OnSort(int col, SortFlag* marks, int count) override {
    const SortFlag now = marks[col] == kSortUp ? kSortDown : kSortUp;
    for (int i = 0; i < count; ++i) marks[i] = kSortNone;
    marks[col] = now;
    return keepMarks;
  }
};

// Row windows built under the list, whether in view or waiting for reuse.
int RowWindows(const SListView* list) {
  int n = 0;
  // findChildren searches recursively, so panels below the list's own child widgets are counted
  // too.
  for (QWidget* w : list->findChildren<QWidget*>()) n += dynamic_cast<SItemPanel*>(w) != nullptr;
  return n;
}

// The host is built from the "lists" layout and keeps pointers to its plain list "macro_group" and
// its multi-column list "key_info". Both lists belong to the host and are gone once it is reset.
class ListsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = std::make_unique<SHostWnd>(QStringLiteral("LAYOUT:lists"));
    // Create must succeed before any child lookup; if it fails, the test stops here.
    ASSERT_TRUE(host->Create());
    list = host->FindChildByName<SListView>(QStringLiteral("macro_group"));
    mc = host->FindChildByName<SMCListView>(QStringLiteral("key_info"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(mc, nullptr);
  }
  void TearDown() override {
    // The host and its lists are destroyed before the base fixture's teardown runs.
    host.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<SHostWnd> host;
  SListView* list = nullptr;
  SMCListView* mc = nullptr;
};

}  // namespace

// Each attached list adds one observer. Switching adapters moves that observer, and destroying the
// host removes it and releases the list's shared reference, which leaves use_count at 1.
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

// notifyDataSetChanged rebinds the existing panels in place, trims the count and drops a selection
// that fell off the end. notifyDataSetInvalidated rebuilds the rows, which still carry their edits
// afterwards.
TEST_F(ListsTest, ChangedRebindsReusingRowsInvalidatedRebuilds) {
  auto a = std::make_shared<NamesAdapter>();
  list->SetAdapter(a);
  EXPECT_EQ(list->GetItemCount(), 0);
  a->names = {QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")};
  // The vector was filled after SetAdapter, so the three rows appear only after this notify.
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
  // Index 5 is past the two rows, so the selection is refused.
  EXPECT_FALSE(list->SetSel(5));
}

// A click raises kEvtCmd on the row panel, whose user data names the row, and a selection change
// from -1 (none) to 1.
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
  // Handlers sit on the panels of both rows, so the expectation proves that only the clicked row
  // reports.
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
  // The cursor is moved to the end so that the typed X is appended: "g2" becomes "g2x", reported
  // with row 1.
  edit->LineEdit()->end(false);
  QTest::keyClick(edit->LineEdit(), Qt::Key_X);
  EXPECT_EQ(a->edits, (std::vector<std::pair<int, QString>>{{1, QStringLiteral("g2x")}}));
}

// Checks the cell layout and sort marks of the multi-column list over 20 rows in a 400 by 300
// host.
TEST_F(ListsTest, MultiColumnCellsAndSortMarks) {
  auto a = std::make_shared<RowsAdapter>();
  a->rows = 20;
  mc->SetAdapter(a);
  host->resize(400, 300);
  ASSERT_EQ(mc->GetColumnCount(), 3);
  // Row 17 lies below the first screen and may have no panel until it is scrolled into view.
  mc->EnsureVisible(17);
  SItemPanel* row = mc->GetItemPanel(17);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->FindChildByName(QStringLiteral("key_code"))->GetWindowText(), QStringLiteral("11"));
  // Cell rectangles are relative to the row. col2 starts at x 60 and is 70 wide, so col3 starts
  // directly after it at 60 + 70 = 130; the row height is 22.
  EXPECT_EQ(row->FindChildByName(QStringLiteral("col2"))->GetWindowRect(), QRect(60, 0, 70, 22));
  EXPECT_EQ(row->FindChildByName(QStringLiteral("col3"))->GetWindowRect(), QRect(130, 0, 50, 22));

  std::vector<int> headerClicks;
  // The header click event is raised for every in-range click, even when the adapter then refuses
  // the marks.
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
  // A real mouse click on the header of column 1 and ClickHeader(1) take the same path: the first
  // click sets up, the second flips it to down.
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
  // Four events, not five: column 3 does not exist, while the refused click on column 2 still
  // counts.
  EXPECT_EQ(headerClicks, (std::vector<int>{1, 1, 0, 2}));
  mc->EnsureVisible(0);
  EXPECT_EQ(mc->GetItemPanel(0)->FindChildByName(QStringLiteral("key_code"))->GetWindowText(),
            QStringLiteral("0"));  // rows are never reordered by the list
}

// Rows are resized after binding (when the list is shown, resized or its
// data changes); the cells must keep their columns through every resize.
TEST_F(ListsTest, CellsKeepTheirColumnsWhenRowsAreResized) {
  auto a = std::make_shared<RowsAdapter>();
  a->rows = 3;
  mc->SetAdapter(a);
  // Checks every bound row, labelling failures with the stage through SCOPED_TRACE.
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
  // Pending events are processed so that the rows have been resized before the check.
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

// Row windows exist only for what is in view: a list of ten thousand items
// holds a screenful of rows, and scrolling binds them to other items.
TEST_F(ListsTest, RowsAreMadeOnlyForWhatIsInView) {
  auto a = std::make_shared<RowsAdapter>();
  a->rows = 10000;
  mc->SetAdapter(a);
  // 300 - 40 (combo strip) - 20 (header) = 240 pixels of 22-pixel rows.
  const int inView = (240 + 21) / 22;
  EXPECT_EQ(mc->GetItemCount(), 10000);
  // inView is 240 / 22 rounded up, 261 / 22 = 11, because a partly shown row still needs a panel.
  // The panel count under the list is allowed one more than that.
  EXPECT_EQ(mc->GetRowWindowCount(), inView);
  EXPECT_LE(RowWindows(mc), inView + 1);
  EXPECT_NE(mc->GetItemPanel(0), nullptr);
  // Row 9999 is far below the view, so it has no panel.
  EXPECT_EQ(mc->GetItemPanel(9999), nullptr);

  mc->SetScrollPos(1000000);  // past the end: clamped to the end
  // The maximum leaves the last screen full: 10000 * 22 - 240 = 219760.
  EXPECT_EQ(mc->GetScrollMax(), 10000 * 22 - 240);
  EXPECT_EQ(mc->GetScrollPos(), mc->GetScrollMax());
  SItemPanel* last = mc->GetItemPanel(9999);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->FindChildByName(QStringLiteral("key_code"))->GetWindowText(), QStringLiteral("270f"));
  // Row 9999 starts at 9999 * 22 - 219760 = 218, so its last pixel row is 239 and bottom() + 1 is
  // 240.
  EXPECT_EQ(last->GetWindowRect().bottom() + 1, 240) << "the last row ends at the bottom of the view";
  // Scrolled to the end, row 0 has no panel, and the panel count stays bounded.
  EXPECT_EQ(mc->GetItemPanel(0), nullptr);
  EXPECT_LE(RowWindows(mc), inView + 1);

  // A negative position clamps to 0, just as a large one clamps to the maximum.
  mc->SetScrollPos(-7);
  EXPECT_EQ(mc->GetScrollPos(), 0);
  EXPECT_TRUE(mc->SetSel(5000));  // selecting scrolls the row into view
  // 5000 in hexadecimal is "1388".
  ASSERT_NE(mc->GetItemPanel(5000), nullptr);
  EXPECT_EQ(mc->GetItemPanel(5000)->FindChildByName(QStringLiteral("key_code"))->GetWindowText(),
            QStringLiteral("1388"));
}

// With 0 rows, or 3 rows taking 66 pixels, the content fits the 240-pixel view. The maximum and
// any scroll position are therefore 0, and there is one panel per row.
TEST_F(ListsTest, ScrollingAShortOrEmptyListStaysAtTheTop) {
  auto a = std::make_shared<RowsAdapter>();
  for (int rows : {0, 3}) {
    SCOPED_TRACE(rows);
    a->rows = rows;
    // The same adapter is set again on each pass, so its new row count is read afresh.
    mc->SetAdapter(a);
    mc->SetScrollPos(1000000);
    EXPECT_EQ(mc->GetScrollPos(), 0);
    EXPECT_EQ(mc->GetScrollMax(), 0);
    EXPECT_EQ(mc->GetRowWindowCount(), rows);
  }
}

// After 100 rows are scrolled to the end (2200 - 240 = 1960), shrinking to 20 rows pulls the
// position back to the new maximum, 440 - 240 = 200. Row 19 ("13" in hex) is then in view.
TEST_F(ListsTest, ShrinkingTheDataScrollsBackWithinTheEnd) {
  auto a = std::make_shared<RowsAdapter>();
  a->rows = 100;
  mc->SetAdapter(a);
  mc->SetScrollPos(1000000);
  a->rows = 20;
  a->notifyDataSetChanged();
  EXPECT_EQ(mc->GetScrollPos(), 20 * 22 - 240);
  ASSERT_NE(mc->GetItemPanel(19), nullptr);
  EXPECT_EQ(mc->GetItemPanel(19)->FindChildByName(QStringLiteral("key_code"))->GetWindowText(),
            QStringLiteral("13"));
}

// An edit filling the row would take every press for itself; the first
// press on a row picks it (selection and the row's click), the edit gets
// the focus on a press in the picked row or on a double click.
TEST_F(ListsTest, PressOnARowsEditPicksTheRowThenEdits) {
  auto a = std::make_shared<NamesAdapter>();
  a->names = {QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")};
  list->SetAdapter(a);
  host->show();
  host->activateWindow();
  // The window must be active for setFocus to give keyboard focus and for hasFocus to report it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  std::vector<int> clicked;
  for (int p = 0; p < 3; ++p)
    list->GetItemPanel(p)->SubscribeEvent(kEvtCmd, [&](EventArgs& e) {
      clicked.push_back(static_cast<int>(e.sender->GetUserData()));
      return true;
    });
  // Returns the Qt line edit inside row p's SEdit, which is the widget the mouse actually hits.
  auto edit = [&](int p) { return list->GetItemPanel(p)->FindChildByName<SEdit>(QStringLiteral("group_name"))->LineEdit(); };

  QTest::mouseClick(edit(1), Qt::LeftButton);
  EXPECT_EQ(list->GetSel(), 1);
  EXPECT_EQ(clicked, std::vector<int>{1});
  EXPECT_FALSE(edit(1)->hasFocus()) << "the first press only picks the row";

  QTest::mouseClick(edit(1), Qt::LeftButton);
  // The second press on the picked row raises the row's command again, and only this press gives
  // the edit focus.
  EXPECT_EQ(clicked, (std::vector<int>{1, 1}));
  EXPECT_TRUE(edit(1)->hasFocus()) << "a press in the picked row edits";

  QTest::mouseDClick(edit(2), Qt::LeftButton);
  EXPECT_EQ(list->GetSel(), 2);
  EXPECT_TRUE(edit(2)->hasFocus()) << "a double click picks and edits";
  QTest::keyClick(edit(2), Qt::Key_End);
  QTest::keyClick(edit(2), Qt::Key_X);
  // The record arrives through the edit's text notification, carrying row 2's index.
  EXPECT_EQ(a->edits.back(), (std::pair<int, QString>{2, QStringLiteral("g3x")}));
}

// A default SEdit always shows its frame. frame="focus" shows it only while its line edit has
// focus, and frame="0" never shows it, even when focused.
TEST_F(ListsTest, EditFrameShowsOnlyWhileEditingWhenAsked) {
  SEdit always, onFocus, never;
  onFocus.SetAttribute(QStringLiteral("frame"), QStringLiteral("focus"));
  never.SetAttribute(QStringLiteral("frame"), QStringLiteral("0"));
  for (SEdit* e : {&always, &onFocus, &never}) {
    e->setParent(host.get());
    e->setGeometry(0, 0, 80, 24);
  }
  host->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  EXPECT_TRUE(always.FrameShown());
  EXPECT_FALSE(onFocus.FrameShown());
  EXPECT_FALSE(never.FrameShown());
  onFocus.LineEdit()->setFocus();
  EXPECT_TRUE(onFocus.FrameShown());
  never.LineEdit()->setFocus();
  EXPECT_FALSE(never.FrameShown());
  EXPECT_FALSE(onFocus.FrameShown());
  for (SEdit* e : {&always, &onFocus, &never}) e->setParent(nullptr);
}
