/*
 * Paints the simple controls and handles their clicks. A button draws a rounded frame when it has
 * no skin. A check box draws its indicator, either a skin or a drawn square, vertically centred at
 * the left, with the text after it. A radio box reuses that layout with a round indicator and
 * clears its siblings when it is checked. OnClick updates the check state before FireCommand, so
 * handlers see the new state.
 */
#include "platform/ui/controls.h"

#include "platform/ui/skin.h"

#include <QPainter>

namespace kb::ui {

SButton::SButton() {
  SetClickable(true);
  SetAttribute(QStringLiteral("align"), QStringLiteral("center"));
}

void SButton::OnPaint(QPainter& p) {
  if (!GetSkin()) {
    const unsigned s = GetState();
    QColor fill = palette().color(QPalette::Button);
    // Pushed wins over hover, so a pressed button under the pointer is drawn darker.
    if (s & kStatePushed) fill = fill.darker(115);
    else if (s & kStateHover) fill = fill.lighter(108);
    p.setPen(palette().color((s & kStateHover) ? QPalette::Highlight : QPalette::Mid));
    p.setBrush(fill);
    // The half-pixel inset keeps the 1-pixel pen inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }
  SWindow::OnPaint(p);
}

SCheckBox::SCheckBox() { SetClickable(true); }

bool SCheckBox::SetAttribute(const QString& name, const QString& value) {
  if (name.compare(QLatin1String("checked"), Qt::CaseInsensitive) == 0) {
    SetCheck(ParseBool(value));
    return true;
  }
  return SWindow::SetAttribute(name, value);
}

QSize SCheckBox::IndicatorSize() const {
  if (GetSkin()) return GetSkin()->GetSkinSize();
  // Without a skin, the indicator is a fixed 14 by 14 square.
  return {14, 14};
}

QSize SCheckBox::GetDesiredSize() const {
  const QSize ind = IndicatorSize();
  const QFontMetrics fm(font());
  // The 4 pixels are the gap before the text. For example, a 14 by 14 indicator with 50-pixel text
  // gives a width of 68 and a height of max(14, the font height).
  const int textW = GetWindowText().isEmpty() ? 0 : fm.horizontalAdvance(GetWindowText()) + 4;
  return {ind.width() + textW, std::max(ind.height(), fm.height())};
}

QRect SCheckBox::GetCheckRect() const {
  const QSize ind = IndicatorSize();
  // This centres the box vertically. With a height of 20, a 14-pixel box starts at y 3.
  return QRect(QPoint(0, (height() - ind.height()) / 2), ind);
}

QRect SCheckBox::GetTextRect() const {
  QRect r = rect();
  // right() is the last pixel column, 13 for a 14-wide box, so the text starts at x 17.
  r.setLeft(GetCheckRect().right() + 4);
  return r;
}

void SCheckBox::DrawIndicator(QPainter& p, const QRect& r) {
  p.setPen(palette().color(IsDisabled() ? QPalette::Mid : QPalette::WindowText));
  p.drawRect(r.adjusted(0, 0, -1, -1));
  if (IsChecked()) p.fillRect(r.adjusted(3, 3, -3, -3), palette().color(QPalette::Highlight));
}

void SCheckBox::OnPaint(QPainter& p) {
  const QRect box = GetCheckRect();
  // This draws only the box and the text, without calling the base OnPaint.
  if (GetSkin()) GetSkin()->Draw(p, box, StandardStateIndex());
  else DrawIndicator(p, box);
  if (!GetWindowText().isEmpty()) DrawText(p, GetTextRect(), GetWindowText());
}

void SCheckBox::OnClick() {
  SetCheck(!IsChecked());
  FireCommand();
}

void SRadioBox::SetCheck(bool checked) {
  SCheckBox::SetCheck(checked);
  // Unchecking never touches the siblings.
  if (!checked || !GetParentWnd()) return;
  const QString group = GetAttribute(QStringLiteral("group"));
  for (SWindow* sib : GetParentWnd()->GetChildren()) {
    // Only radios under the same parent whose "group" values are equal are cleared. Two empty
    // values count as equal.
    if (sib == this || !sib->IsClass(QStringLiteral("radio"))) continue;
    if (sib->GetAttribute(QStringLiteral("group")) != group) continue;
    // The qualified call skips any override, so clearing a sibling never runs this method again.
    sib->SWindow::SetCheck(false);
  }
}

void SRadioBox::DrawIndicator(QPainter& p, const QRect& r) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(palette().color(IsDisabled() ? QPalette::Mid : QPalette::WindowText));
  p.drawEllipse(r.adjusted(0, 0, -1, -1));
  if (IsChecked()) {
    p.setBrush(palette().color(QPalette::Highlight));
    p.drawEllipse(r.adjusted(3, 3, -3, -3));
  }
}

void SRadioBox::OnClick() {
  // A click on a radio that is already checked leaves it checked but still fires the command.
  SetCheck(true);
  FireCommand();
}

}  // namespace kb::ui
