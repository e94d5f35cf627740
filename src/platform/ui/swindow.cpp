/*
 * Base control that is a QWidget and also keeps its own tree of layout controls beside Qt's parent
 * chain, so searches and language broadcasts see only layout controls. SetAttribute turns layout
 * attributes into identity, text, geometry and look. Texts are kept in source form and translated
 * in the host window's context. Pointer, key and enable changes fold into the m_state bits, which
 * pick the skin part in OnPaint. FireEvent runs the matching subscribers, then passes unhandled
 * events to the host window.
 */
#include "platform/ui/swindow.h"

#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/skin.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kb::ui {

SWindow::SWindow(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover, false);
  setMouseTracking(false);
}

SWindow::~SWindow() {
  // Qt deletes child widgets only after this destructor has run, so the children's back pointers
  // are cleared here; otherwise their own destructors would reach into this control's list.
  if (m_parentWnd) {
    auto& v = m_parentWnd->m_children;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  for (SWindow* c : m_children) c->m_parentWnd = nullptr;
}

bool SWindow::IsClass(const QString& cls) const {
  return cls.isEmpty() || cls.compare(QLatin1String("window"), Qt::CaseInsensitive) == 0;
}

void SWindow::SetName(const QString& name) {
  m_name = name;
  setObjectName(name);
  if (accessibleName().isEmpty()) setAccessibleName(name);
}

bool SWindow::SetAttribute(const QString& name, const QString& rawValue) {
  const SApplication* app = SApplication::Get();
  // When an application exists, every value is first resolved through it; otherwise the raw text
  // is used.
  const QString value = app ? app->ResolveString(rawValue) : rawValue;
  const QString n = name.toLower();
  if (n == QLatin1String("name")) {
    SetName(value);
    // A named id is looked up only while the id is 0, so a nonzero "id" attribute wins whichever
    // of the two comes first.
    if (m_id == 0 && app) m_id = app->NamedIdByName(value);
  } else if (n == QLatin1String("id")) {
    bool ok = false;
    // Base 0 accepts C-style prefixes such as 0x. Text that is not a number is looked up as a
    // named id, and gives 0 when there is no application.
    int id = value.toInt(&ok, 0);
    m_id = ok ? id : (app ? app->NamedIdByName(value) : 0);
  } else if (n == QLatin1String("text")) {
    SetWindowText(value, true);
  } else if (n == QLatin1String("tip")) {
    SetToolTipText(value, true);
  } else if (n == QLatin1String("pos")) {
    m_pos = PosSpec::Parse(value);
  } else if (n == QLatin1String("size")) {
    const auto parts = value.split(QLatin1Char(','));
    if (parts.size() == 2) m_size = QSize(ParseInt(parts[0]), ParseInt(parts[1]));
  } else if (n == QLatin1String("skin")) {
    m_skin = app ? app->GetSkin(value) : nullptr;
  } else if (n == QLatin1String("colortext")) {
    m_colorText = ParseColor(value);
  } else if (n == QLatin1String("colorbkgnd")) {
    m_colorBkgnd = ParseColor(value);
  } else if (n == QLatin1String("font")) {
    setFont(ParseFont(value, font()));
  } else if (n == QLatin1String("show") || n == QLatin1String("visible")) {
    setVisible(ParseBool(value));
  } else if (n == QLatin1String("enable")) {
    EnableWindow(ParseBool(value));
  } else if (n == QLatin1String("align")) {
    int h = value == QLatin1String("center") ? Qt::AlignHCenter
            : value == QLatin1String("right") ? Qt::AlignRight : Qt::AlignLeft;
    m_align = h | Qt::AlignVCenter;
  } else if (n == QLatin1String("multilines")) {
    m_multiLines = ParseBool(value);
  } else if (n == QLatin1String("class")) {
    // style classes are applied by the layout loader before the attributes
  } else {
    // Unknown names are stored lower-cased with their resolved value. A repeated name is appended
    // again, and GetAttribute reads from the newest end, so the last value wins.
    m_extraAttrs.emplace_back(n, value);
    return false;
  }
  return true;
}

QString SWindow::GetAttribute(const QString& name) const {
  const QString n = name.toLower();
  for (auto it = m_extraAttrs.rbegin(); it != m_extraAttrs.rend(); ++it)
    if (it->first == n) return it->second;
  return {};
}

bool SWindow::OnChildXml(const pugi::xml_node&) { return false; }

void SWindow::AddChild(SWindow* child) {
  // Adding a child to its current parent again does nothing. A child moved from another parent is
  // first removed from that parent's list.
  if (!child || child->m_parentWnd == this) return;
  if (child->m_parentWnd) {
    auto& v = child->m_parentWnd->m_children;
    v.erase(std::remove(v.begin(), v.end(), child), v.end());
  }
  child->setParent(this);
  child->m_parentWnd = this;
  m_children.push_back(child);
  // Changing the Qt parent hides the widget, so it is shown again here unless its hidden state was
  // set explicitly.
  if (!child->isHidden() || !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
}

void SWindow::DestroyChild(SWindow* child) {
  // Only a control in this control's own list is deleted; its destructor removes it from
  // m_children.
  if (child && child->m_parentWnd == this) delete child;
}

SHostWnd* SWindow::GetHostWnd() const {
  for (QWidget* w = const_cast<SWindow*>(this); w; w = w->parentWidget())
    if (auto* h = dynamic_cast<SHostWnd*>(w)) return h;
  return nullptr;
}

SWindow* SWindow::FindChildByName(const QString& name, const QString& cls) const {
  if (name.isEmpty()) return nullptr;
  for (SWindow* c : m_children) {
    // The first match in pre-order decides. If its class differs, the search ends with nullptr
    // instead of looking further, because deeper levels search with no class.
    if (c->m_name == name) return c->IsClass(cls) ? c : nullptr;
    if (SWindow* r = c->FindChildByName(name, QString()); r) return r->IsClass(cls) ? r : nullptr;
  }
  return nullptr;
}

SWindow* SWindow::FindChildByID(int id, const QString& cls) const {
  if (id == 0) return nullptr;
  for (SWindow* c : m_children) {
    if (c->m_id == id) return c->IsClass(cls) ? c : nullptr;
    if (SWindow* r = c->FindChildByID(id, QString()); r) return r->IsClass(cls) ? r : nullptr;
  }
  return nullptr;
}

QString SWindow::Tr(const QString& src) const {
  const SApplication* app = SApplication::Get();
  if (!app || src.isEmpty()) return src;
  const SHostWnd* host = GetHostWnd();
  return app->Translate(host ? host->GetTrCtx() : QString(), src);
}

void SWindow::SetWindowText(const QString& text, bool translate) {
  m_textSrc = text;
  m_textTranslate = translate;
  ApplyText();
}

void SWindow::ApplyText() {
  m_textShown = m_textTranslate ? Tr(m_textSrc) : m_textSrc;
  setAccessibleDescription(m_textShown);
  update();
}

void SWindow::SetToolTipText(const QString& tip, bool translate) {
  m_tipSrc = tip;
  m_tipTranslate = translate;
  setToolTip(translate ? Tr(tip) : tip);
}

void SWindow::OnLanguageChanged() {
  ApplyText();
  setToolTip(m_tipTranslate ? Tr(m_tipSrc) : m_tipSrc);
}

void SWindow::BroadcastLanguageChanged() {
  OnLanguageChanged();
  for (SWindow* c : m_children) c->BroadcastLanguageChanged();
}

void SWindow::EnableWindow(bool enable) {
  // The disabled bit is set before Qt's flag. The EnabledChange that setEnabled causes then sets
  // the same bit again, and ModifyState sees no change.
  ModifyState(enable ? 0u : kStateDisabled, enable ? kStateDisabled : 0u);
  setEnabled(enable);
}

void SWindow::ModifyState(unsigned add, unsigned remove) {
  const unsigned old = m_state;
  // remove is cleared before add is set, so a bit in both ends up set. From hover|pushed (3),
  // ModifyState(0, kStateHover | kStatePushed) gives 0.
  m_state = (m_state & ~remove) | add;
  if (old != m_state && PaintsState()) update();
}

int SWindow::StandardStateIndex() const {
  int s = 0;
  // Disabled outranks pushed, which outranks hover; checked adds 4, so a hovered checked control
  // uses part 5.
  if (m_state & kStateDisabled) s = 3;
  else if (m_state & kStatePushed) s = 2;
  else if (m_state & kStateHover) s = 1;
  if (m_state & kStateChecked) s += 4;
  return s;
}

QSize SWindow::GetDesiredSize() const {
  // Priority: an explicit size (checked by its width only), then one skin part, then the
  // single-line text plus 2 px on each side, otherwise 0x0.
  if (m_size.width() >= 0) return m_size;
  if (m_skin) return m_skin->GetSkinSize();
  if (!m_textShown.isEmpty()) {
    const QFontMetrics fm(font());
    return fm.size(Qt::TextSingleLine, m_textShown) + QSize(4, 4);
  }
  return {0, 0};
}

QRect PosSpec::Resolve(const QSize& area, const QSize& desired) const {
  const int W = area.width(), H = area.height();
  // A far value counts back from the edge: with width 200, {v=10, fromFar} gives x=190.
  auto coord = [](const PosSpec::Value& v, int extent) { return v.fromFar ? extent - v.v : v.v; };
  if (count == 0) return QRect(QPoint(0, 0), area);
  const int x = coord(val[0], W), y = coord(val[1], H);
  if (count == 2) return QRect(QPoint(x, y), desired);
  // With four values, a size value adds to the near edge; any other value is an edge. In a 200x100
  // area, pos 10,5,-10,@20 gives right 190 and bottom 25, so the rect is 180x20. A right edge left
  // of x gives width 0.
  const int r = val[2].isSize ? x + val[2].v : coord(val[2], W);
  const int b = val[3].isSize ? y + val[3].v : coord(val[3], H);
  return QRect(x, y, std::max(0, r - x), std::max(0, b - y));
}

QRect SWindow::ChildRect(const SWindow* child) const {
  const PosSpec& p = child->m_pos;
  // With no pos but a size, the child sits at the origin with that size; only a two-value pos uses
  // the desired size.
  if (p.count == 0 && child->m_size.width() >= 0) return QRect(QPoint(0, 0), child->m_size);
  return p.Resolve(size(), p.count == 2 ? child->GetDesiredSize() : QSize());
}

void SWindow::UpdateChildrenPosition() {
  for (SWindow* c : m_children) c->setGeometry(ChildRect(c));
}

int SWindow::SubscribeEvent(int evtId, EventHandler fn, const void* key) {
  if (key) {
    // Replacing keeps the old token, so a later UnsubscribeEvent with that token removes the new
    // handler.
    for (auto& s : m_subs)
      if (s.evtId == evtId && s.key == key) {
        s.fn = std::move(fn);
        return s.token;
      }
  }
  const int token = m_nextToken++;
  m_subs.push_back({token, evtId, key, std::move(fn)});
  return token;
}

void SWindow::UnsubscribeEvent(int token) {
  m_subs.erase(std::remove_if(m_subs.begin(), m_subs.end(),
                              [token](const Subscription& s) { return s.token == token; }),
               m_subs.end());
}

bool SWindow::FireEvent(EventArgs& e) {
  if (e.idFrom == 0) e.idFrom = e.sender ? e.sender->GetID() : m_id;
  if (e.nameFrom.isEmpty()) e.nameFrom = e.sender ? e.sender->GetName() : m_name;
  // Handlers are copied out first, so one that subscribes or unsubscribes while it runs cannot
  // disturb this loop. Every match runs, even after one of them has handled the event.
  std::vector<std::pair<int, EventHandler>> subs;
  for (const auto& s : m_subs)
    if (s.evtId == e.id) subs.emplace_back(s.token, s.fn);
  for (auto& [token, fn] : subs) {
    if (fn(e)) e.handled = true;
  }
  if (!e.handled && e.bubbleUp) {
    // GetHostWnd starts at this control, so on a host it returns the host itself, and the else
    // branch calls the host's own OnEvent.
    if (SHostWnd* host = GetHostWnd(); host && host != this) {
      if (host->OnEvent(e)) e.handled = true;
    } else if (auto* self = dynamic_cast<SHostWnd*>(this)) {
      if (self->OnEvent(e)) e.handled = true;
    }
  }
  return e.handled;
}

bool SWindow::FireCommand() {
  EventCmd e(this);
  return FireEvent(e);
}

void SWindow::OnPaint(QPainter& p) {
  if (m_colorBkgnd.isValid()) p.fillRect(rect(), m_colorBkgnd);
  // Painting order is background, then skin, then text; a state set with SetSkinState replaces the
  // standard index.
  if (m_skin) m_skin->Draw(p, rect(), m_skinState >= 0 ? m_skinState : StandardStateIndex());
  if (!m_textShown.isEmpty()) DrawText(p, rect(), m_textShown);
}

void SWindow::DrawText(QPainter& p, const QRect& r, const QString& text) {
  p.setFont(font());
  p.setPen(m_colorText.isValid() ? m_colorText : palette().color(QPalette::WindowText));
  // Multi-line text keeps only the horizontal alignment, starts at the top and wraps at word
  // boundaries.
  const int flags = m_multiLines ? ((m_align & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextWordWrap)
                                 : m_align;
  p.drawText(r, flags, text);
}

void SWindow::OnMouseHover() {
  ModifyState(kStateHover, 0);
  EventMouseHover e(this);
  // Hover and leave events reach subscribers only, never the host window.
  e.bubbleUp = false;
  FireEvent(e);
}

void SWindow::OnMouseLeave() {
  // Leaving also clears pushed, so a release after the pointer has left finds no pushed bit and
  // does not click.
  ModifyState(0, kStateHover | kStatePushed);
  EventMouseLeave e(this);
  e.bubbleUp = false;
  FireEvent(e);
}

void SWindow::SetCheck(bool checked) {
  ModifyState(checked ? kStateChecked : 0u, checked ? 0u : kStateChecked);
}

void SWindow::SetClickable(bool on) {
  m_clickable = on;
  setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
}

void SWindow::Click() {
  if (m_clickable && !IsDisabled()) OnClick();
}

bool SWindow::OnLButtonDown(const QPoint&) {
  if (!m_clickable || IsDisabled()) return false;
  ModifyState(kStatePushed, 0);
  return true;
}

bool SWindow::OnLButtonUp(const QPoint& pt) {
  // The release is consumed whenever a press was pending, but the click fires only if the button
  // is released inside and the control is still enabled.
  if (!m_clickable || !(m_state & kStatePushed)) return false;
  ModifyState(0, kStatePushed);
  if (rect().contains(pt) && !IsDisabled()) OnClick();
  return true;
}

void SWindow::keyPressEvent(QKeyEvent* e) {
  if (m_clickable && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return)) {
    Click();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void SWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  OnPaint(p);
}

void SWindow::enterEvent(QEnterEvent*) { OnMouseHover(); }
void SWindow::leaveEvent(QEvent*) { OnMouseLeave(); }

void SWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && OnLButtonDown(e->position().toPoint())) e->accept();
  else e->ignore();
}

void SWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && OnLButtonUp(e->position().toPoint())) e->accept();
  else e->ignore();
}

void SWindow::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove(e->position().toPoint())) e->accept();
  else e->ignore();
}

void SWindow::resizeEvent(QResizeEvent*) { UpdateChildrenPosition(); }

void SWindow::changeEvent(QEvent* e) {
  // This also catches enable changes that come through Qt, such as a parent being disabled, so the
  // disabled bit follows isEnabled().
  if (e->type() == QEvent::EnabledChange) {
    const bool en = isEnabled();
    ModifyState(en ? 0u : kStateDisabled, en ? kStateDisabled : 0u);
  }
  QWidget::changeEvent(e);
}

}  // namespace kb::ui
