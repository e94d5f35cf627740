#pragma once
// List views driven by adapters.
//
// <listview name="macro_group" itemHeight="30" colorSelBkgnd="#cde" colorHoverBkgnd="#eee">
//   <template itemHeight="30"> ...row controls... </template>
// </listview>
// <mclistview name="key_info" headerHeight="24">
//   <header><item text="Code" width="80"/>...</header>
//   <template> <window name="col1"><text name="key_code"/></window> ... </template>
// </mclistview>
//
// Lists are virtual: row windows (SItemPanel) exist only for the positions
// in view, and scrolling binds the same windows to other positions. A list
// of ten thousand items therefore holds a screenful of rows. GetItemPanel
// answers only for positions in view; EnsureVisible scrolls one there.
//
// Row windows are not part of the host's control tree: find row children
// with row->FindChildByName. A click on a row selects it (kEvtLVSelChanged
// from the list) and raises kEvtCmd from the row. So does a press on a
// control inside the row that takes the keyboard focus (an edit filling the
// row): the first press only picks the row, and the control gets the focus
// on a press in the row already selected, or on a double click.

#include "platform/ui/adapter.h"
#include "platform/ui/swindow.h"

#include <memory>

class QScrollBar;

namespace kb::ui {

class SListView;

class SItemPanel : public SWindow {
  KB_UI_CLASS(SItemPanel, SWindow, "itempanel")
 public:
  explicit SItemPanel(SListView* list, int position);
  SListView* GetList() const { return m_list; }
  int GetPosition() const { return m_position; }
  void SetPosition(int p) { m_position = p; }
  bool InitFromTemplate(const pugi::xml_node& xmlTemplate);

 protected:
  void OnPaint(QPainter& p) override;
  void OnClick() override;
  // After the template's own layout the list places the cells again (the
  // columns of a multi-column list), on every resize of the row.
  void UpdateChildrenPosition() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  SListView* m_list;
  int m_position;
};

class SListView : public SWindow, protected ILvDataSetObserver {
  KB_UI_CLASS(SListView, SWindow, "listview")
 public:
  SListView();
  ~SListView() override;
  bool SetAttribute(const QString& name, const QString& value) override;
  bool OnChildXml(const pugi::xml_node& child) override;
  void OnLanguageChanged() override;

  void SetAdapter(std::shared_ptr<ILvAdapter> adapter);
  ILvAdapter* GetAdapter() const { return m_adapter.get(); }
  // Number of items (the adapter's count at the last change).
  int GetItemCount() const { return m_count; }
  // The row window showing `position`; nullptr when that position is not
  // in view or out of range.
  SItemPanel* GetItemPanel(int position) const;
  // Row windows that exist right now (those in view).
  int GetRowWindowCount() const { return static_cast<int>(m_rows.size()); }
  int GetSel() const { return m_sel; }
  // Selects a row (-1: none) and scrolls it into view; false when out of
  // range.
  bool SetSel(int position, bool notify = false);
  int GetItemHeight() const { return m_itemHeight; }
  QColor GetSelColor() const { return m_colorSel; }
  QColor GetHoverColor() const;

  // Vertical scrolling in pixels from the top of the first item. Any
  // position is accepted and clamped to 0 .. GetScrollMax(), so a large one
  // scrolls to the end.
  void SetScrollPos(int pos);
  int GetScrollPos() const;
  int GetScrollMax() const;
  // Scrolls as little as needed to show the whole row at `position`.
  void EnsureVisible(int position);
  // First position in view (0 when empty).
  int GetTopIndex() const;

 protected:
  void onChanged() override;
  void onInvalidated() override;
  virtual void OnRowBound(SItemPanel*) {}
  virtual int TopOffset() const { return 0; }
  void resizeEvent(QResizeEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  friend class SItemPanel;
  void OnRowClicked(SItemPanel* row);
  static void DropRow(SItemPanel* row);

 private:
  // Places the viewport and the scroll bar and sets the scroll range.
  void LayoutFrame();
  // Makes row windows for the positions in view, reusing the ones already
  // there; `rebindAll` binds every row again (the data changed).
  void UpdateRows(bool rebindAll);
  int ViewHeight() const;

  std::shared_ptr<ILvAdapter> m_adapter;
  int m_count = 0;
  std::vector<SItemPanel*> m_rows;   // in view, in position order
  std::vector<SItemPanel*> m_spare;  // built, hidden, not bound to a position
  std::unique_ptr<pugi::xml_document> m_template;
  QWidget* m_viewport;
  QScrollBar* m_vbar;
  int m_itemHeight = 30;
  int m_sel = -1;
  QColor m_colorSel{0xcc, 0xe4, 0xf7};
  QColor m_colorHover;
  bool m_updating = false;
};

class SMCListView : public SListView {
  KB_UI_CLASS(SMCListView, SListView, "mclistview")
 public:
  struct Column {
    QString text;
    int width;
    SortFlag mark;
  };
  SMCListView();
  bool SetAttribute(const QString& name, const QString& value) override;
  bool OnChildXml(const pugi::xml_node& child) override;
  void SetAdapter(std::shared_ptr<IMcAdapter> adapter);
  int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
  const Column& GetColumn(int i) const { return m_columns[static_cast<size_t>(i)]; }
  // What a click on header item i does (also reachable from tests).
  void ClickHeader(int i);
  QRect GetHeaderItemRect(int i) const;

 protected:
  void OnRowBound(SItemPanel* row) override;
  int TopOffset() const override { return m_headerHeight; }
  void OnPaint(QPainter& p) override;
  bool OnLButtonDown(const QPoint& pt) override;

 private:
  IMcAdapter* McAdapter() const;
  std::vector<Column> m_columns;
  int m_headerHeight = 24;
};

}  // namespace kb::ui
