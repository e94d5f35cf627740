/*
 * Holds the template body shared by the extended check box and radio button. The explicit
 * instantiations at the end back the extern declarations in the header. Painting lays the box skin
 * over the whole client area, puts the icon at its offset, and places the text in a rectangle
 * shifted past the icon.
 */
#include "controls/check_ex.h"

#include "controls/attr_parse.h"
#include "platform/ui/app.h"
#include "platform/ui/skin.h"

#include <QPainter>

namespace kb::controls {

// Recognised names repaint, while unreadable offsets keep their old values. Any other name goes to
// the base control.
template <class Base>
bool CheckExBase<Base>::SetAttribute(const QString& name, const QString& value) {
  const QString n = name.toLower();
  if (n == QLatin1String("iconskin")) {
    const ui::SApplication* app = ui::SApplication::Get();
    m_iconSkin = app ? app->GetSkin(value) : nullptr;
  } else if (n == QLatin1String("iconpos")) {
    if (const auto pos = ParseIntPair(value)) m_iconPos = *pos;
  } else if (n == QLatin1String("textx")) {
    if (const auto v = ParseDecOrHex(value)) m_textX = *v;
  } else if (n == QLatin1String("texty")) {
    if (const auto v = ParseDecOrHex(value)) m_textY = *v;
  } else {
    return Base::SetAttribute(name, value);
  }
  this->Invalidate();
  return true;
}

template <class Base>
QSize CheckExBase<Base>::GetDesiredSize() const {
  if (const ui::SSkin* box = this->GetSkin()) return box->GetSkinSize();
  return Base::GetDesiredSize();
}

template <class Base>
int CheckExBase<Base>::BoxSkinState() const {
  // The checks run in order, so pushed beats hover, which beats checked. A checked box under the
  // pointer therefore shows part 1, and with a four-part skin checked shows part 3.
  const ui::SSkin* box = this->GetSkin();
  if (!box) return -1;
  const unsigned st = this->GetState();
  if (st & ui::kStatePushed) return 2;
  if (st & ui::kStateHover) return 1;
  if (st & ui::kStateChecked) return box->GetStates() - 1;
  return 0;
}

template <class Base>
QRect CheckExBase<Base>::GetIconRect() const {
  if (!m_iconSkin) return {};
  // The icon sits at the client top-left plus iconPos, at the skin's own size and not scaled.
  return QRect(this->GetClientRect().topLeft() + m_iconPos, m_iconSkin->GetSkinSize());
}

template <class Base>
QRect CheckExBase<Base>::GetTextRect() const {
  // The box covers the whole control, so the text is laid out over the
  // client area rather than beside a box at the left.
  const int iconW = m_iconSkin ? m_iconSkin->GetSkinSize().width() : 0;
  // For example, textX 4, iconPos (2,3) and a 16-wide icon move the text 22 right and 3 down.
  return this->GetClientRect().translated(m_textX + m_iconPos.x() + iconW, m_textY + m_iconPos.y());
}

template <class Base>
void CheckExBase<Base>::OnPaint(QPainter& p) {
  // Draws box, then icon, then text, so text lies over both; the base painter is not called.
  if (const ui::SSkin* box = this->GetSkin()) box->Draw(p, this->GetClientRect(), BoxSkinState());
  if (m_iconSkin) m_iconSkin->Draw(p, GetIconRect(), this->StandardStateIndex());
  const QString text = this->GetWindowText();
  if (!text.isEmpty()) this->DrawText(p, GetTextRect(), text);
}

// These are the only two bases the template is built for.
template class CheckExBase<ui::SCheckBox>;
template class CheckExBase<ui::SRadioBox>;

}  // namespace kb::controls
