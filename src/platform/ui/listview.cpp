#include "platform/ui/listview.h"

#include "platform/ui/layout.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <pugixml.hpp>

namespace kb::ui {

SItemPanel::SItemPanel(SListView* list, int position) : m_list(list), m_position(position) {
  SetClickable(true);
  setFocusPolicy(Qt::NoFocus);
}

bool SItemPanel::InitFromTemplate(const pugi::xml_node& xmlTemplate) {
  if (!xmlTemplate) return false;
  CreateChildren(this, xmlTemplate);
  return true;
}

void SItemPanel::OnPaint(QPainter& p) {
  if (m_list && m_list->GetSel() == m_position) p.fillRect(rect(), m_list->GetSelColor());
  else if (GetState() & kStateHover) p.fillRect(rect(), m_list->GetSelColor().lighter(115));
  SWindow::OnPaint(p);
}

void SItemPanel::UpdateChildrenPosition() {
  SWindow::UpdateChildrenPosition();
  if (m_list && m_position >= 0) m_list->OnRowBound(this);
}

void SItemPanel::OnClick() {
  if (m_list) m_list->OnRowClicked(this);
  FireCommand();
}

SListView::SListView() : m_scroll(new QScrollArea(this)), m_canvas(new QWidget) {
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setWidget(m_canvas);
  m_scroll->setWidgetResizable(false);
}

SListView::~SListView() {
  if (m_adapter) m_adapter->unregisterDataSetObserver(this);
}

bool SListView::SetAttribute(const QString& name, const QString& value) {
  const QString n = name.toLower();
  if (n == QLatin1String("itemheight")) m_itemHeight = std::max(1, ParseInt(value, 30));
  else if (n == QLatin1String("colorselbkgnd")) m_colorSel = ParseColor(value);
  else return SWindow::SetAttribute(name, value);
  return true;
}

bool SListView::OnChildXml(const pugi::xml_node& child) {
  if (std::string_view(child.name()) != "template") return false;
  m_template = std::make_unique<pugi::xml_document>();
  m_template->append_copy(child);
  if (int h = child.attribute("itemHeight").as_int(0); h > 0) m_itemHeight = h;
  return true;
}

void SListView::OnLanguageChanged() {
  SWindow::OnLanguageChanged();
  for (SItemPanel* r : m_rows) r->BroadcastLanguageChanged();
}

void SListView::SetAdapter(std::shared_ptr<ILvAdapter> adapter) {
  if (m_adapter) m_adapter->unregisterDataSetObserver(this);
  m_adapter = std::move(adapter);
  if (m_adapter) m_adapter->registerDataSetObserver(this);
  onInvalidated();
}

SItemPanel* SListView::GetItemPanel(int position) const {
  if (position < 0 || position >= GetItemCount()) return nullptr;
  return m_rows[static_cast<size_t>(position)];
}

bool SListView::SetSel(int position, bool notify) {
  if (position < -1 || position >= GetItemCount()) return false;
  const int old = m_sel;
  m_sel = position;
  if (SItemPanel* r = GetItemPanel(old)) r->update();
  if (SItemPanel* r = GetItemPanel(m_sel)) {
    r->update();
    m_scroll->ensureWidgetVisible(r, 0, 0);
  }
  if (notify) {
    EventLVSelChanged e(this, old, m_sel);
    FireEvent(e);
  }
  return true;
}

void SListView::OnRowClicked(SItemPanel* row) { SetSel(row->GetPosition(), true); }

void SListView::onChanged() {
  const int count = m_adapter ? std::max(0, m_adapter->getCount()) : 0;
  while (GetItemCount() > count) {
    DropRow(m_rows.back());
    m_rows.pop_back();
  }
  while (GetItemCount() < count) {
    auto* row = new SItemPanel(this, GetItemCount());
    row->setParent(m_canvas);
    row->show();
    m_rows.push_back(row);
  }
  const pugi::xml_node tmpl = m_template ? m_template->first_child() : pugi::xml_node();
  for (int p = 0; p < count; ++p) {
    SItemPanel* row = m_rows[static_cast<size_t>(p)];
    row->SetPosition(p);
    row->resize(m_canvas->width(), m_itemHeight);
    m_adapter->getView(p, row, tmpl);
    OnRowBound(row);
  }
  if (m_sel >= count) m_sel = -1;
  LayoutRows();
}

// A row may be the sender of the event whose handler changed the data, so
// it is deleted once control is back in the event loop.
void SListView::DropRow(SItemPanel* row) {
  row->hide();
  row->SetPosition(-1);
  row->deleteLater();
}

void SListView::onInvalidated() {
  for (SItemPanel* r : m_rows) DropRow(r);
  m_rows.clear();
  onChanged();
}

void SListView::LayoutRows() {
  const int top = TopOffset();
  m_scroll->setGeometry(0, top, width(), std::max(0, height() - top));
  const int w = m_scroll->viewport()->width();
  m_canvas->resize(w, m_itemHeight * GetItemCount());
  for (int p = 0; p < GetItemCount(); ++p) {
    SItemPanel* row = m_rows[static_cast<size_t>(p)];
    row->setGeometry(0, p * m_itemHeight, w, m_itemHeight);
    row->update();
  }
}

void SListView::resizeEvent(QResizeEvent* e) {
  SWindow::resizeEvent(e);
  LayoutRows();
  for (SItemPanel* r : m_rows) OnRowBound(r);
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
  if (a->OnSort(i, marks.data(), GetColumnCount())) {
    for (int k = 0; k < GetColumnCount(); ++k) m_columns[static_cast<size_t>(k)].mark = marks[static_cast<size_t>(k)];
    update();
  }
}

void SMCListView::OnRowBound(SItemPanel* row) {
  IMcAdapter* a = McAdapter();
  if (!a) return;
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
