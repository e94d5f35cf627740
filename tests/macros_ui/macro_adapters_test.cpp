// The group and event lists of the macro dialog, on the layout's own row
// templates.
#include <QLineEdit>
#include <QTest>

#include "dialog_fixture.h"
#include "platform/ui/edit.h"
#include "platform/ui/listview.h"

namespace kb::test {
namespace {

using macros::IOnMacroGroupClickedListener;

class AdapterTest : public DialogTest {
 protected:
  // Scrolls the row into view before asking for its panel; callers check for a null panel.
  ui::SItemPanel* EventRow(int p) {
    Dlg().EventList()->EnsureVisible(p);
    return Dlg().EventList()->GetItemPanel(p);
  }
  QString Cell(int p, const char* name) {
    ui::SItemPanel* row = EventRow(p);
    // A missing row yields the text <no row>, so the comparison fails with a readable value
    // instead of dereferencing null.
    return row ? row->FindChildByName(QString::fromLatin1(name))->GetWindowText() : QStringLiteral("<no row>");
  }
  ui::SEdit* DelayCell(int p) {
    ui::SItemPanel* row = EventRow(p);
    return row ? row->FindChildByName<ui::SEdit>(QStringLiteral("key_delay")) : nullptr;
  }
  ui::SEdit* NameCell(int p) {
    ui::SItemPanel* row = Dlg().GroupList()->GetItemPanel(p);
    return row ? row->FindChildByName<ui::SEdit>(QStringLiteral("group_name")) : nullptr;
  }
};

TEST_F(AdapterTest, EmptyLibraryGivesEmptyLists) {
  Open();
  EXPECT_EQ(Dlg().GroupList()->GetItemCount(), 0);
  EXPECT_EQ(Dlg().EventList()->GetItemCount(), 0);
  EXPECT_EQ(Dlg().EventAdapter().Group(), nullptr);
  EXPECT_EQ(Dlg().EventAdapter().GetEvent(0), nullptr);
}

TEST_F(AdapterTest, EventRowsShowCodeNameStateAndDelay) {
  library.mutable_groups() = {MacroGroup("g", {{0x70004, 0, 15, "A"},
                                               {0x700E0, 1, 0, "Left Control"},
                                               {0xC00EA, 7, 0xFFFFFFFF, ""}})};
  Open();
  struct Row {
    const char *code, *name, *state, *delay;
  };
  // State 1 reads key down, and states 0 and 7 read key up; codes show as lowercase hex without
  // leading zeros, an empty name stays empty, and the all-ones delay shows as -1.
  const Row expected[] = {{"70004", "A", "key up", "15"},
                          {"700e0", "Left Control", "key down", "0"},
                          {"c00ea", "", "key up", "-1"}};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Cell(p, "key_code"), QLatin1String(expected[p].code));
    EXPECT_EQ(Cell(p, "key_name"), QLatin1String(expected[p].name));
    EXPECT_EQ(Cell(p, "key_state"), QLatin1String(expected[p].state));
    EXPECT_EQ(Cell(p, "key_delay"), QLatin1String(expected[p].delay));
  }
}

// A delay cell reads the number at the start of its text; text without a
// number gives the stored delay back. The file is not written.
TEST_F(AdapterTest, DelayCellReadsItsLeadingNumber) {
  library.mutable_groups() = {MacroGroup("g", {{0x70004, 1, 15, "A"}})};
  library.Save();
  const std::string saved = MacroFile();
  Open();
  struct Case {
    const char* typed;
    std::uint32_t delay;
    const char* shown;
  };
  // The cases run in order on the same cell. "  40" stores 40, so "x" and "" find no number and
  // show that 40 again. "-1" stores and shows 0, and the ten-digit number stores and shows
  // 3600000. Text that starts with a number keeps its trailing characters.
  const Case cases[] = {{"12abc", 12, "12abc"}, {"  40", 40, "  40"}, {"x", 40, "40"},
                        {"", 40, "40"},         {"+7ms", 7, "+7ms"},  {"-1", 0, "0"},
                        {"9999999999", 3600000, "3600000"}};  // beyond the limits: the limit
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ui::SEdit* cell = DelayCell(0);
    ASSERT_NE(cell, nullptr);
    cell->SetWindowText(QString::fromLatin1(c.typed));
    EXPECT_EQ(Events(0).at(0).delay, c.delay);
    EXPECT_EQ(cell->GetWindowText(), QLatin1String(c.shown));
  }
  EXPECT_FALSE(Dlg().GetNoticeText().isEmpty()) << "the window said why the number changed";
  // Cell edits change the library in memory only; the file still holds the bytes saved before
  // Open.
  EXPECT_EQ(MacroFile(), saved);
}

TEST_F(AdapterTest, TypingIntoADelayCellChangesThatEvent) {
  library.mutable_groups() = {MacroGroup("g", {{0x70004, 1, 15, "A"}, {0x70004, 0, 5, "A"}})};
  OpenShown();
  QLineEdit* cell = DelayCell(1)->LineEdit();
  cell->setFocus();
  // Selecting all first makes the typed digits replace the 5 instead of extending it.
  cell->selectAll();
  QTest::keyClicks(cell, "250");
  EXPECT_EQ(Events(0).at(1).delay, 250u);
  EXPECT_EQ(Events(0).at(0).delay, 15u);
}

// Each change of a name field renames; the library writes its file only
// when the name differs.
TEST_F(AdapterTest, RenamingSavesOnlyAChangedName) {
  MakeGroups({0, 0});
  Open();
  // Deleting the file means any later save makes the file reappear, which the empty MacroFile
  // checks rely on.
  std::filesystem::remove(dir / "macro.xml");
  NameCell(1)->SetWindowText(QStringLiteral("Group 1"));
  EXPECT_EQ(MacroFile(), "") << "same name: nothing written";
  // An empty name is accepted, stored and written as an empty attribute.
  NameCell(1)->SetWindowText(QString());
  EXPECT_EQ(library.GetGroup(1)->name, "");
  EXPECT_NE(MacroFile().find("<group name=\"\" />"), std::string::npos);
  NameCell(0)->SetWindowText(QStringLiteral("\u5B8F <&>"));
  // The typed text is stored as its UTF-8 bytes, and the markup characters come back intact after
  // a reload from the file.
  EXPECT_EQ(library.GetGroup(0)->name, "\xE5\xAE\x8F <&>");
  MacroLibrary reread;
  ASSERT_TRUE(reread.Load(dir / "macro.xml"));
  EXPECT_EQ(reread.GetGroup(0)->name, "\xE5\xAE\x8F <&>");
}

TEST_F(AdapterTest, TypingANameRenamesOnEveryKeystroke) {
  MakeGroups({0});
  OpenShown();
  QLineEdit* name = NameCell(0)->LineEdit();
  name->setFocus();
  // Moves the cursor to the end without selecting, so the two keystrokes append to the existing
  // name.
  name->end(false);
  QTest::keyClicks(name, "ab");
  // Each keystroke renames and saves, so the file read back already holds the full name.
  EXPECT_EQ(library.GetGroup(0)->name, "Group 0ab");
  MacroLibrary reread;
  ASSERT_TRUE(reread.Load(dir / "macro.xml"));
  EXPECT_EQ(reread.GetGroup(0)->name, "Group 0ab");
}

// Rows read as list rows: a name shows on the row's own background, and
// the editor's box appears only on the name being edited.
TEST_F(AdapterTest, RowEditsShowTheirBoxOnlyWhileEditing) {
  MakeGroups({0, 0});
  OpenShown();
  Dlg().activateWindow();
  // The window must be active so the clicks below can move focus into the edit.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg()));
  ui::SItemPanel* row = Dlg().GroupList()->GetItemPanel(1);
  ui::SEdit* name = NameCell(1);
  const QPoint inside = name->mapTo(&Dlg(), QPoint(name->width() - 12, name->height() / 2));
  const QPoint beside = row->mapTo(&Dlg(), QPoint(3, row->height() / 2));
  // Grabs the dialog anew on each call and scales the logical point by the device pixel ratio, so
  // the same spot is sampled on high-density screens.
  auto pixel = [&](QPoint at) { return Dlg().grab().toImage().pixel(at * Dlg().grab().devicePixelRatio()); };
  EXPECT_EQ(pixel(inside), pixel(beside)) << "an idle name has no box";
  QTest::mouseClick(name->LineEdit(), Qt::LeftButton);
  QTest::mouseClick(name->LineEdit(), Qt::LeftButton);  // the second click edits
  ASSERT_TRUE(name->LineEdit()->hasFocus());
  EXPECT_TRUE(name->FrameShown());
  EXPECT_NE(pixel(inside), pixel(beside)) << "the name being edited shows its box";
  QTest::keyClick(name->LineEdit(), Qt::Key_Return);
  EXPECT_FALSE(name->LineEdit()->hasFocus()) << "Enter ends the rename";
  EXPECT_FALSE(name->FrameShown());
}

TEST_F(AdapterTest, HeaderClicksMarkTheColumnWithoutReordering) {
  // Rows start as B then A, so any sorting would put A first.
  library.mutable_groups() = {MacroGroup("g", {{0x70005, 1, 0, "B"}, {0x70004, 1, 0, "A"}})};
  Open();
  ui::SMCListView* list = Dlg().EventList();
  auto marks = [&] {
    std::vector<int> m;
    for (int i = 0; i < list->GetColumnCount(); ++i) m.push_back(list->GetColumn(i).mark);
    return m;
  };
  // Repeated clicks on column 1 go up, down, up; a click on column 3 clears column 1's mark and
  // marks 3 up.
  const struct {
    int column;
    std::vector<int> marks;
  } steps[] = {{1, {ui::kSortNone, ui::kSortUp, ui::kSortNone, ui::kSortNone}},
               {1, {ui::kSortNone, ui::kSortDown, ui::kSortNone, ui::kSortNone}},
               {1, {ui::kSortNone, ui::kSortUp, ui::kSortNone, ui::kSortNone}},
               {3, {ui::kSortNone, ui::kSortNone, ui::kSortNone, ui::kSortUp}}};
  for (const auto& step : steps) {
    list->ClickHeader(step.column);
    EXPECT_EQ(marks(), step.marks);
  }
  // The marks change, but neither the row order nor the stored events do.
  EXPECT_EQ(Cell(0, "key_name"), QStringLiteral("B"));
  EXPECT_EQ(Events(0).at(0).code, 0x70005u);
}

TEST_F(AdapterTest, ColumnNamesTieTheHeaderToTheCells) {
  Open();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Dlg().EventAdapter().GetColumnName(c), QStringLiteral("col%1").arg(c + 1));
}

struct Listener : IOnMacroGroupClickedListener {
  std::vector<std::pair<int, std::string>> calls;
  // Records each notification so the test can check both the index and the name passed.
  void OnMacroGroupClicked(std::int32_t index, std::string_view name) override { calls.emplace_back(index, name); }
};

TEST_F(AdapterTest, RowClickReportsIndexAndName) {
  MakeGroups({0, 0, 0});
  Open();
  Listener listener;
  Dlg().GroupAdapter().SetListener(&listener);
  // Reads -1 before any row has been clicked.
  EXPECT_EQ(Dlg().GroupAdapter().ClickedIndex(), -1);
  Dlg().GroupList()->GetItemPanel(2)->Click();
  EXPECT_EQ(Dlg().GroupAdapter().ClickedIndex(), 2);
  EXPECT_EQ(listener.calls, (std::vector<std::pair<int, std::string>>{{2, "Group 2"}}));
  Dlg().GroupAdapter().SetListener(nullptr);  // no listener: only the index is kept
  Dlg().GroupList()->GetItemPanel(1)->Click();
  EXPECT_EQ(Dlg().GroupAdapter().ClickedIndex(), 1);
  EXPECT_EQ(listener.calls.size(), 1u);
}

// The operations of the event adapter, with and without a bound group.
TEST_F(AdapterTest, EventOperations) {
  // One group with usages 4, 5 and 6 at indexes 0 to 2.
  MakeGroups({3});
  Open();
  macros::KeyAndDelayAdapter& a = Dlg().EventAdapter();
  a.AppendEvent(0, "zero", 1, 0);
  EXPECT_EQ(Events(0).size(), 3u) << "code 0 is never appended";
  a.AppendEvent(0x70010, "M", 0, 9);
  EXPECT_EQ(Events(0).back(), (MacroEvent{0x70010, 0, 9, "M"}));
  EXPECT_EQ(Dlg().EventList()->GetItemCount(), 4);
  EXPECT_FALSE(a.MoveUp(0));
  EXPECT_FALSE(a.MoveDown(3));
  // MoveUp(0) and MoveDown(3) are refused at the ends; MoveDown(0) swaps the first two events, so
  // usage 4 moves to index 1.
  EXPECT_TRUE(a.MoveDown(0));
  EXPECT_EQ(Events(0).at(1).code, 0x70004u);
  // Index 7 lies past the four events and is ignored.
  a.DeleteEvent(7);
  EXPECT_EQ(Events(0).size(), 4u);
  a.DeleteEvent(0);
  EXPECT_EQ(Events(0).size(), 3u);
  a.Clear();
  EXPECT_TRUE(Events(0).empty());
  EXPECT_EQ(Dlg().EventList()->GetItemCount(), 0);

  // BindGroup(-1) returns 0 and leaves the adapter unbound; the calls that follow leave group 0 as
  // it was.
  EXPECT_EQ(a.BindGroup(-1), 0);
  a.AppendEvent(0x70004, "A", 1, 0);
  EXPECT_FALSE(a.MoveUp(1));
  a.DeleteEvent(0);
  a.Clear();
  EXPECT_TRUE(Events(0).empty()) << "without a group nothing changes";
  EXPECT_EQ(a.getCount(), 0);
}

TEST_F(AdapterTest, LeadingNumberRules) {
  struct Case {
    const char* text;
    bool read;
    std::uint32_t value;
  };
  // Leading blanks and tabs are skipped. A minus wraps to the unsigned value, so -3 gives
  // 0xFFFFFFFD. A lone sign or no digit reads nothing, and an overflowing number gives 0xFFFFFFFF.
  for (const Case& c : {Case{"12abc", true, 12}, Case{" \t7", true, 7}, Case{"-3", true, 0xFFFFFFFD},
                        Case{"abc", false, 0}, Case{"", false, 0}, Case{"-", false, 0}, Case{"+", false, 0},
                        Case{"99999999999", true, 0xFFFFFFFF}}) {
    SCOPED_TRACE(c.text);
    std::uint32_t value = 0;
    EXPECT_EQ(macros::ReadLeadingNumber(c.text, value), c.read);
    // The value is compared only when a number was read.
    if (c.read) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
}  // namespace kb::test
