#include "controls/edit_ex.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace kb::controls {

bool SEditEx::OnEditKeyDown(QKeyEvent& e) {
  if (e.key() != Qt::Key_Return && e.key() != Qt::Key_Enter) return false;
  EventKeyEnter evt(this);
  FireEvent(evt);
  e.accept();
  return true;
}

bool SEditEx::OnEditMouse(QMouseEvent& e) {
  if (e.button() != Qt::LeftButton) return false;
  if (IsDisabled()) EnableWindow(true);
  // Without the click the edit would never get the focus from the mouse,
  // and a cell that was just enabled could not be typed into.
  if (e.type() == QEvent::MouseButtonPress && !LineEdit()->hasFocus())
    LineEdit()->setFocus(Qt::MouseFocusReason);
  e.accept();
  return true;
}

}  // namespace kb::controls
