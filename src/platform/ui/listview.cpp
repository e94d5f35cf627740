/*
 * Implements a virtualised list: SListView keeps SItemPanel widgets only for the items in view,
 * and the adapter binds each panel to one item position from a copied <template>. The vertical
 * bar's value decides the visible range; LayoutFrame sizes the bar and viewport from item count
 * times item height, and UpdateRows reuses, recycles or creates panels for that range. Adapter
 * notifications arrive as onChanged (rebind the visible rows) or onInvalidated (discard every
 * panel). SMCListView adds fixed-width header columns that place named cells and pass clicks to
 * the adapter's sort.
 */
#include "platform/ui/listview.h"

#include "platform/ui/layout.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <pugixml.hpp>

#include <algorithm>
#include <climits>

namespace kb::ui {

// Position -1 means the panel is bound to no item, and with no focus policy a click on the panel
// leaves the focus where it was.
SItemPanel::SItemPanel(SListView* list, int position) : m_list(list), m_position(position) {
  SetClickable(true);
  setFocusPolicy(Qt::NoFocus);
}

bool SItemPanel::InitFromTemplate(const pugi::xml_node& xmlTemplate) {
  if (!xmlTemplate) return false;
  CreateChildren(this, xmlTemplate);
  // Controls that would take the focus on a click (an edit filling the row)
  // would swallow the click that picks the row: their presses come here
  // first, and they get the focus only in the row already picked.
  for (QWidget* w : findChildren<QWidget*>()) {
    if (!(w->focusPolicy() & Qt::ClickFocus)) continue;
    w->setFocusPolicy(Qt::TabFocus);
    w->installEventFilter(this);
  }
  return true;
}

bool SItemPanel::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type type = e->type();
  // For example, a left press on an enabled child of an unselected row selects the row and is
  // swallowed, so the child gets neither the press nor the focus. A press in the row already
  // selected clicks again, focuses the child and lets the press through. A double click in the
  // selected row only focuses the child.
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && m_list &&
      m_position >= 0 && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->isEnabled()) {
      const bool picked = m_list->GetSel() == m_position;
      // A double click normally follows a press that picked the row
      // already; one that comes alone picks it as well.
      if (type == QEvent::MouseButtonPress || !picked) OnClick();
      if (type == QEvent::MouseButtonPress && !picked) return true;
      w->setFocus(Qt::MouseFocusReason);
    }
  }
  return SWindow::eventFilter(watched, e);
}

void SItemPanel::OnPaint(QPainter& p) {
  if (m_list && m_position >= 0 && m_list->GetSel() == m_position) p.fillRect(rect(), m_list->GetSelColor());
  else if (m_list && (GetState() & kStateHover)) p.fillRect(rect(), m_list->GetHoverColor());
  SWindow::OnPaint(p);
}

void SItemPanel::UpdateChildrenPosition() {
  SWindow::UpdateChildrenPosition();
  if (m_list && m_position >= 0) m_list->OnRowBound(this);
}

void SItemPanel::OnClick() {
  if (m_list && m_position >= 0) m_list->OnRowClicked(this);
  FireCommand();
}

SListView::SListView() : m_viewport(new QWidget(this)), m_vbar(new QScrollBar(Qt::Vertical, this)) {
  m_viewport->setObjectName(QStringLiteral("kbui_list_viewport"));
  m_vbar->hide();
  // Any scroll, whether from the bar, the wheel or SetScrollPos, moves the rows through this
  // connection without rebinding rows that stay on their items.
  QObject::connect(m_vbar, &QScrollBar::valueChanged, m_viewport, [this](int) { UpdateRows(false); });
}

SListView::~SListView() {
  if (m_adapter) m_adapter->unregisterDataSetObserver(this);
}

bool SListView::SetAttribute(const QString& name, const QString& value) {
  const QString n = name.toLower();
  // Item heights below 1 are raised to 1 because the height divides the scroll position when rows
  // are found, so it must never be zero.
  if (n == QLatin1String("itemheight")) m_itemHeight = std::max(1, ParseInt(value, 30));
  else if (n == QLatin1String("colorselbkgnd")) m_colorSel = ParseColor(value);
  else if (n == QLatin1String("colorhoverbkgnd")) m_colorHover = ParseColor(value);
  else return SWindow::SetAttribute(name, value);
  return true;
}

bool SListView::OnChildXml(const pugi::xml_node& child) {
  // Only a <template> child is claimed; it is copied into a document the list owns so rows can
  // still be built from it later, and a positive itemHeight on it overrides the attribute.
  if (std::string_view(child.name()) != "template") return false;
  m_template = std::make_unique<pugi::xml_document>();
  m_template->append_copy(child);
  if (int h = child.attribute("itemHeight").as_int(0); h > 0) m_itemHeight = h;
  return true;
}

void SListView::OnLanguageChanged() {
  SWindow::OnLanguageChanged();
  // Rows hang under the plain viewport widget, so each row, hidden spares included, is told of the
  // change directly and shows current text when scrolled into view.
  for (SItemPanel* r : m_rows) r->BroadcastLanguageChanged();
  for (SItemPanel* r : m_spare) r->BroadcastLanguageChanged();
}

QColor SListView::GetHoverColor() const {
  return m_colorHover.isValid() ? m_colorHover : m_colorSel.lighter(115);
}

void SListView::SetAdapter(std::shared_ptr<ILvAdapter> adapter) {
  if (m_adapter) m_adapter->unregisterDataSetObserver(this);
  m_adapter = std::move(adapter);
  if (m_adapter) m_adapter->registerDataSetObserver(this);
  onInvalidated();
}

SItemPanel* SListView::GetItemPanel(int position) const {
  for (SItemPanel* r : m_rows)
    if (r->GetPosition() == position) return r;
  return nullptr;
}

bool SListView::SetSel(int position, bool notify) {
  // -1 clears the selection, and any other out-of-range value is refused with nothing changed.
  // Setting the current position again still repaints and, with notify, fires an event whose old
  // and new positions are equal.
  if (position < -1 || position >= GetItemCount()) return false;
  const int old = m_sel;
  m_sel = position;
  if (SItemPanel* r = GetItemPanel(old)) r->update();
  if (m_sel >= 0) EnsureVisible(m_sel);
  if (SItemPanel* r = GetItemPanel(m_sel)) r->update();
  if (notify) {
    EventLVSelChanged e(this, old, m_sel);
    FireEvent(e);
  }
  return true;
}

void SListView::OnRowClicked(SItemPanel* row) { SetSel(row->GetPosition(), true); }

int SListView::ViewHeight() const { return std::max(0, height() - TopOffset()); }

int SListView::GetScrollPos() const { return m_vbar->value(); }

int SListView::GetScrollMax() const { return m_vbar->maximum(); }

void SListView::SetScrollPos(int pos) { m_vbar->setValue(std::clamp(pos, 0, m_vbar->maximum())); }

void SListView::EnsureVisible(int position) {
  if (position < 0 || position >= m_count) return;
  // With an item height of 30, position 10 spans 300 to 330. In a 100-pixel view at scroll 0, the
  // bar moves to 230 so the item's bottom meets the view's bottom; an item above the view moves
  // the bar to that item's top.
  const long long top = static_cast<long long>(position) * m_itemHeight;
  const long long bottom = top + m_itemHeight;
  const int view = ViewHeight();
  if (top < m_vbar->value()) SetScrollPos(static_cast<int>(top));
  else if (bottom > m_vbar->value() + view)
    SetScrollPos(static_cast<int>(std::min<long long>(INT_MAX, bottom - view)));
}

int SListView::GetTopIndex() const { return m_count > 0 ? std::min(m_count - 1, m_vbar->value() / m_itemHeight) : 0; }

void SListView::onChanged() {
  // A negative count from the adapter counts as empty, and a selection beyond the new count is
  // cleared without an event.
  m_count = m_adapter ? std::max(0, m_adapter->getCount()) : 0;
  if (m_sel >= m_count) m_sel = -1;
  LayoutFrame();
  UpdateRows(true);
}

// A row may be the sender of the event whose handler changed the data, so
// it is deleted once control is back in the event loop.
void SListView::DropRow(SItemPanel* row) {
  row->hide();
  row->SetPosition(-1);
  row->deleteLater();
}

void SListView::onInvalidated() {
  // Every panel is discarded, so the following UpdateRows builds all visible rows fresh from the
  // template.
  for (SItemPanel* r : m_rows) DropRow(r);
  for (SItemPanel* r : m_spare) DropRow(r);
  m_rows.clear();
  m_spare.clear();
  onChanged();
}

void SListView::LayoutFrame() {
  const int top = TopOffset();
  const int view = ViewHeight();
  const long long content = static_cast<long long>(m_count) * m_itemHeight;
  // With 100 items of 30 pixels and a 200-pixel view, content is 3000 and the bar ranges from 0 to
  // 2800; when everything fits, the maximum is 0, and the bar is hidden and takes no width.
  const int max = static_cast<int>(std::clamp<long long>(content - view, 0, INT_MAX));
  const bool bar = max > 0;
  const int barWidth = bar ? m_vbar->sizeHint().width() : 0;
  {
    // The range alone may move the value; the rows follow in UpdateRows.
    const QSignalBlocker block(m_vbar);
    m_vbar->setRange(0, max);
    m_vbar->setPageStep(std::max(1, view));
    m_vbar->setSingleStep(m_itemHeight);
  }
  m_vbar->setVisible(bar);
  m_vbar->setGeometry(width() - barWidth, top, barWidth, view);
  m_viewport->setGeometry(0, top, std::max(0, width() - barWidth), view);
}

void SListView::UpdateRows(bool rebindAll) {
  // Re-entry is ignored, so the outer pass finishes with the range it started from.
  if (m_updating) return;  // an adapter that changes its data while binding
  m_updating = true;
  const int h = m_itemHeight;
  const int view = ViewHeight();
  const int scroll = m_vbar->value();
  int first = 0, last = -1;
  // For scroll 45, view 100 and height 30: first is 1 and last is (45+99)/30 = 4, and row 1 sits
  // at y = 30-45 = -15. With nothing visible, first 0 and last -1 leave no rows.
  if (m_adapter && m_count > 0 && view > 0) {
    first = std::min(m_count - 1, scroll / h);
    last = static_cast<int>(std::min<long long>(m_count - 1, (static_cast<long long>(scroll) + view - 1) / h));
  }
  // Rows keep their positions where they can: an edit being typed in stays
  // on its item while the list scrolls or changes.
  std::vector<SItemPanel*> rows(static_cast<std::size_t>(last - first + 1), nullptr);
  std::vector<SItemPanel*> spare = std::move(m_spare);
  m_spare.clear();
  for (SItemPanel* r : m_rows) {
    const int p = r->GetPosition();
    // A row keeps its slot while its item is still in range; a second row claiming the same slot,
    // or a row out of range, becomes a spare.
    if (p >= first && p <= last && !rows[static_cast<std::size_t>(p - first)])
      rows[static_cast<std::size_t>(p - first)] = r;
    else
      spare.push_back(r);
  }
  const pugi::xml_node tmpl = m_template ? m_template->first_child() : pugi::xml_node();
  const int w = m_viewport->width();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int p = first + static_cast<int>(i);
    SItemPanel*& row = rows[i];
    bool bind = rebindAll;
    // A row new to its position, whether a spare or a fresh panel, is always bound; a row kept in
    // place is bound again only when rebindAll is set.
    if (!row) {
      if (!spare.empty()) {
        row = spare.back();
        spare.pop_back();
      } else {
        row = new SItemPanel(this, -1);
        row->setParent(m_viewport);
      }
      bind = true;
    }
    const int y = static_cast<int>(static_cast<long long>(p) * h - scroll);
    row->SetPosition(p);
    row->setGeometry(0, y, w, h);
    if (bind) {
      m_adapter->getView(p, row, tmpl);
      OnRowBound(row);
    }
    row->show();
    row->update();
  }
  // Rows out of view wait hidden for the next scroll rather than being
  // built again from the template.
  for (SItemPanel* r : spare) {
    r->hide();
    r->SetPosition(-1);
  }
  m_spare = std::move(spare);
  m_rows = std::move(rows);
  m_updating = false;
}

void SListView::resizeEvent(QResizeEvent* e) {
  SWindow::resizeEvent(e);
  LayoutFrame();
  UpdateRows(false);
}

void SListView::wheelEvent(QWheelEvent* e) {
  if (m_vbar->maximum() > 0) {
    // A standard wheel notch of 120 scrolls 120 * height / 40, three items; with no scroll range,
    // the event passes on to the parent.
    SetScrollPos(m_vbar->value() - e->angleDelta().y() * m_itemHeight / 40);
    e->accept();
  } else {
    e->ignore();
  }
}

SMCListView::SMCListView() = default;

bool SMCListView::SetAttribute(const QString& name, const QString& value) {
  if (name.compare(QLatin1String("headerHeight"), Qt::CaseInsensitive) == 0) {
    m_headerHeight = std::max(0, ParseInt(value, 24));
    return true;
  }
  return SListView::SetAttribute(name, value);
}

bool SMCListView::OnChildXml(const pugi::xml_node& child) {
  if (std::string_view(child.name()) != "header") return SListView::OnChildXml(child);
  // Each <item> adds a column in order; a missing width gives 80, a negative one gives 0, and
  // every column starts unsorted.
  for (pugi::xml_node it : child.children("item"))
    m_columns.push_back({QString::fromUtf8(it.attribute("text").value()),
                         std::max(0, it.attribute("width").as_int(80)), kSortNone});
  return true;
}

void SMCListView::SetAdapter(std::shared_ptr<IMcAdapter> adapter) {
  SListView::SetAdapter(std::move(adapter));
}

IMcAdapter* SMCListView::McAdapter() const { return dynamic_cast<IMcAdapter*>(GetAdapter()); }

QRect SMCListView::GetHeaderItemRect(int i) const {
  if (i < 0 || i >= GetColumnCount()) return {};
  int x = 0;
  // Columns sit edge to edge from x 0, so widths 80, 120 and 60 put column 2 at x 200, 60 wide.
  for (int k = 0; k < i; ++k) x += m_columns[static_cast<size_t>(k)].width;
  return QRect(x, 0, m_columns[static_cast<size_t>(i)].width, m_headerHeight);
}

void SMCListView::ClickHeader(int i) {
  if (i < 0 || i >= GetColumnCount()) return;
  EventHeaderClick e(this, i);
  FireEvent(e);
  IMcAdapter* a = McAdapter();
  if (!a) return;
  std::vector<SortFlag> marks;
  for (const Column& c : m_columns) marks.push_back(c.mark);
  // The adapter rewrites a copy of the marks, and they are kept and the header repainted only when
  // OnSort returns true.
  if (a->OnSort(i, marks.data(), GetColumnCount())) {
    for (int k = 0; k < GetColumnCount(); ++k) m_columns[static_cast<size_t>(k)].mark = marks[static_cast<size_t>(k)];
    update();
  }
}

void SMCListView::OnRowBound(SItemPanel* row) {
  IMcAdapter* a = McAdapter();
  if (!a) return;
  // Cells are matched by name against each column's name; an empty column name places nothing, and
  // every child with a matching name spans its column at full row height.
  for (int c = 0; c < GetColumnCount(); ++c) {
    const QString cellName = a->GetColumnName(c);
    for (SWindow* cell : row->GetChildren())
      if (!cellName.isEmpty() && cell->GetName() == cellName) {
        const QRect h = GetHeaderItemRect(c);
        cell->setGeometry(h.x(), 0, h.width(), row->height());
      }
  }
}

void SMCListView::OnPaint(QPainter& p) {
  SListView::OnPaint(p);
  p.setFont(font());
  for (int i = 0; i < GetColumnCount(); ++i) {
    const QRect r = GetHeaderItemRect(i);
    p.fillRect(r, palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::ButtonText));
    const Column& c = m_columns[static_cast<size_t>(i)];
    QString text = Tr(c.text);
    if (c.mark == kSortUp) text += QStringLiteral(" \u25B2");
    else if (c.mark == kSortDown) text += QStringLiteral(" \u25BC");
    p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
}

bool SMCListView::OnLButtonDown(const QPoint& pt) {
  for (int i = 0; i < GetColumnCount(); ++i)
    if (GetHeaderItemRect(i).contains(pt)) {
      ClickHeader(i);
      return true;
    }
  return SListView::OnLButtonDown(pt);
}

}  // namespace kb::ui
