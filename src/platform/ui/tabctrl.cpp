/*
 * Implements a tab control whose pages are its STabPage children, with the heads drawn by the
 * control in a strip of height m_tabHeight at the top. Pages are found again on every call by
 * scanning the children, so tab indices follow child order and count pages only. Selecting a tab
 * shows one page, hides the previous one, repaints and may fire kEvtTabSelChanged. Mouse moves set
 * the hover head through HitTest, clicks select, and painting draws each head in state 0 normal, 1
 * hover or 2 selected. OnInitFinished must run once the children exist, since it hides every page
 * and applies the initial selection.
 */
#include "platform/ui/tabctrl.h"

#include "platform/ui/app.h"
#include "platform/ui/skin.h"

#include <QPainter>

namespace kb::ui {

bool STabPage::SetAttribute(const QString& name, const QString& value) {
  const QString n = name.toLower();
  if (n == QLatin1String("title")) m_title = value;
  else if (n == QLatin1String("iconindex")) m_iconIndex = ParseInt(value, -1);
  else return SWindow::SetAttribute(name, value);
  return true;
}

STabCtrl::STabCtrl() { setMouseTracking(true); }

bool STabCtrl::SetAttribute(const QString& name, const QString& value) {
  const QString n = name.toLower();
  const SApplication* app = SApplication::Get();
  if (n == QLatin1String("tabwidth")) m_tabWidth = ParseInt(value);
  else if (n == QLatin1String("tabheight")) m_tabHeight = ParseInt(value, 30);
  else if (n == QLatin1String("tabintersize")) m_interSize = ParseInt(value);
  else if (n == QLatin1String("tabpos")) m_tabPos = ParseInt(value);
  else if (n == QLatin1String("tabskin")) m_tabSkin = app ? app->GetSkin(value) : nullptr;
  else if (n == QLatin1String("iconskin")) m_iconSkin = app ? app->GetSkin(value) : nullptr;
  else if (n == QLatin1String("cursel")) m_initSel = ParseInt(value);
  else if (n == QLatin1String("iconpos")) {
    const auto p = value.split(QLatin1Char(','));
    // A value that does not split into exactly two parts is ignored, so the previous position (by
    // default 4,-1) stays.
    if (p.size() == 2) m_iconPos = QPoint(ParseInt(p[0]), ParseInt(p[1]));
  } else return SWindow::SetAttribute(name, value);
  return true;
}

// Non-page children, such as other controls, are skipped. Each call builds a new vector, so loops
// over GetItemCount and GetItem rescan the children every time.
std::vector<STabPage*> STabCtrl::Pages() const {
  std::vector<STabPage*> v;
  for (SWindow* c : GetChildren())
    if (auto* p = dynamic_cast<STabPage*>(c)) v.push_back(p);
  return v;
}

int STabCtrl::GetItemCount() const { return static_cast<int>(Pages().size()); }

STabPage* STabCtrl::GetItem(int i) const {
  const auto v = Pages();
  // Returns null for any index out of range, including -1.
  return (i >= 0 && i < static_cast<int>(v.size())) ? v[static_cast<size_t>(i)] : nullptr;
}

void STabCtrl::OnInitFinished() {
  const auto v = Pages();
  for (STabPage* p : v) p->hide();
  // Resetting to -1 keeps SetCurSel from taking its "already selected" early return. No event is
  // fired at start-up.
  m_curSel = -1;
  // A cursel outside the pages falls back to the first page: cursel 5 with 3 pages selects page 0.
  if (!v.empty()) SetCurSel(m_initSel >= 0 && m_initSel < static_cast<int>(v.size()) ? m_initSel : 0, false);
}

bool STabCtrl::SetCurSel(int i, bool notify) {
  const auto v = Pages();
  if (i < 0 || i >= static_cast<int>(v.size())) return false;
  // Selecting the current tab again succeeds without an event.
  if (i == m_curSel) return true;
  const int old = m_curSel;
  // The old index may be -1 (nothing selected) or past the end after pages were removed, so it is
  // checked before hiding.
  if (old >= 0 && old < static_cast<int>(v.size())) v[static_cast<size_t>(old)]->hide();
  m_curSel = i;
  v[static_cast<size_t>(i)]->show();
  update();
  if (notify) {
    EventTabSelChanged e(this, old, i);
    FireEvent(e);
  }
  return true;
}

QRect STabCtrl::GetHeadArea() const { return QRect(0, 0, width(), m_tabHeight); }

QRect STabCtrl::GetItemRect(int i) const {
  const auto v = Pages();
  if (i < 0 || i >= static_cast<int>(v.size())) return {};
  const QFontMetrics fm(font());
  int x = m_tabPos;
  // Each head starts after the widths and gaps of the heads before it. With tabWidth 0 a head is
  // as wide as its translated title plus 24: with tabPos 10, interSize 2 and titles of 40 and 60
  // px, head 1 is at x = 10+64+2 = 76 and is 84 wide.
  for (int k = 0; k <= i; ++k) {
    const int w = m_tabWidth > 0 ? m_tabWidth
                                 : fm.horizontalAdvance(Tr(v[static_cast<size_t>(k)]->GetTitle())) + 24;
    if (k == i) return QRect(x, 0, w, m_tabHeight);
    x += w + m_interSize;
  }
  return {};
}

QRect STabCtrl::GetIconRect(const QRect& item, int /*index*/) const {
  return m_iconSkin ? IconRectFor(item, m_iconSkin->GetSkinSize()) : QRect();
}

QRect STabCtrl::IconRectFor(const QRect& item, const QSize& s) const {
  // A negative y centres the icon vertically: a 16 px icon in a 30 px head gets y = 7. The x
  // offset always comes from iconPos.
  const int y = m_iconPos.y() < 0 ? (item.height() - s.height()) / 2 : m_iconPos.y();
  return QRect(item.topLeft() + QPoint(m_iconPos.x(), y), s);
}

void STabCtrl::UpdateChildrenPosition() {
  // The height is clamped at 0 when the control is shorter than the head strip.
  const QRect body(0, m_tabHeight, width(), std::max(0, height() - m_tabHeight));
  for (SWindow* c : GetChildren()) {
    // Every page fills the same body area; other children keep their own layout rectangle.
    if (dynamic_cast<STabPage*>(c)) c->setGeometry(body);
    else c->setGeometry(ChildRect(c));
  }
}

void STabCtrl::OnLanguageChanged() {
  SWindow::OnLanguageChanged();
  // Repaints because head widths and titles depend on the translated text.
  update();
}

void STabCtrl::DrawHeadBackground(QPainter&, const QRect&) {}

void STabCtrl::DrawItemIcon(QPainter& p, const QRect& iconRect, int i, int) {
  const STabPage* page = GetItem(i);
  if (!m_iconSkin || !page) return;
  // The page's own iconIndex picks the frame when set; otherwise the tab index does.
  m_iconSkin->Draw(p, iconRect, page->GetIconIndex() >= 0 ? page->GetIconIndex() : i);
}

void STabCtrl::DrawItem(QPainter& p, const QRect& r, int i, int state) {
  if (m_tabSkin) {
    m_tabSkin->Draw(p, r, state);
  } else if (state != 0) {
    p.fillRect(r, palette().color(state == 2 ? QPalette::Highlight : QPalette::Midlight));
  }
  const QRect icon = GetIconRect(r, i);
  if (!icon.isNull()) DrawItemIcon(p, icon, i, state);
  const STabPage* page = GetItem(i);
  if (!page) return;
  QRect text = r;
  // The text starts 4 px right of the icon and is centred in what is left of the head.
  if (!icon.isNull()) text.setLeft(icon.right() + 4);
  p.setFont(font());
  p.setPen(GetTextColor().isValid() ? GetTextColor() : palette().color(QPalette::WindowText));
  p.drawText(text, Qt::AlignCenter, Tr(page->GetTitle()));
}

void STabCtrl::OnPaint(QPainter& p) {
  SWindow::OnPaint(p);
  DrawHeadBackground(p, GetHeadArea());
  for (int i = 0; i < GetItemCount(); ++i) {
    // Selection wins over hover when both apply to the same head.
    const int state = i == m_curSel ? 2 : (i == m_hover ? 1 : 0);
    DrawItem(p, GetItemRect(i), i, state);
  }
}

int STabCtrl::HitTest(const QPoint& pt) const {
  for (int i = 0; i < GetItemCount(); ++i)
    if (GetItemRect(i).contains(pt)) return i;
  return -1;
}

void STabCtrl::SetHover(int i) {
  if (i == m_hover) return;
  const int old = m_hover;
  m_hover = i;
  update();
  // Leave for the old head is fired before hover for the new one, both after the repaint is
  // requested.
  if (old >= 0) {
    EventTabItem e(this, kEvtTabItemLeave, old);
    FireEvent(e);
  }
  if (i >= 0) {
    EventTabItem e(this, kEvtTabItemHover, i);
    FireEvent(e);
  }
}

bool STabCtrl::OnLButtonDown(const QPoint& pt) {
  const int i = HitTest(pt);
  // Clicks outside the heads are not consumed.
  if (i < 0) return false;
  SetCurSel(i);
  return true;
}

bool STabCtrl::OnMouseMove(const QPoint& pt) {
  SetHover(HitTest(pt));
  // Moves are never consumed, so they still reach other handling.
  return false;
}

void STabCtrl::OnMouseLeave() {
  // Clears the hover, firing a leave event for the head that had it.
  SetHover(-1);
  SWindow::OnMouseLeave();
}

}  // namespace kb::ui
