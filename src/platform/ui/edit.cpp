/*
 * Hosts a frameless QLineEdit inside the control, inset by the frame that OnPaint draws itself.
 * The private Filter passes the inner edit's key presses and mouse buttons to virtual hooks, and
 * repaints on focus changes. Typing (textEdited) and SetWindowText both end in NotifyChange, while
 * the "text" attribute sets the text with no event. Font and text colour go through the base class
 * and are then copied to the inner edit, which keeps its own font and palette.
 */
#include "platform/ui/edit.h"

#include "platform/ui/skin.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace kb::ui {

class SEdit::Filter : public QObject {
 public:
  explicit Filter(SEdit* owner) : m_owner(owner) {}
  // Returning true from a hook stops the event before the line edit sees it.
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
        return m_owner->OnEditKeyDown(*static_cast<QKeyEvent*>(e));
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return m_owner->OnEditMouse(*static_cast<QMouseEvent*>(e));
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        // FrameShown depends on focus, so a frame shown only on focus must be repainted when focus
        // changes.
        if (m_owner->m_frame == Frame::kOnFocus) m_owner->update();
        return false;
      default:
        return false;
    }
  }

 private:
  SEdit* m_owner;
};

SEdit::SEdit() : m_edit(new QLineEdit(this)), m_filter(new Filter(this)) {
  m_edit->setFrame(false);
  m_edit->installEventFilter(m_filter);
  setFocusProxy(m_edit);
  QObject::connect(m_edit, &QLineEdit::textEdited, [this](const QString&) { NotifyChange(); });
}

// The filter has no Qt parent, so it is deleted here. It is first detached from the inner edit,
// which lives on until the base class deletes its children.
SEdit::~SEdit() {
  m_edit->removeEventFilter(m_filter);
  delete m_filter;
}

void SEdit::SetWindowText(const QString& text, bool) {
  {
    // Blocking signals avoids any event from setText itself, so exactly one kEnChange fires, even
    // when the text is unchanged.
    const QSignalBlocker block(m_edit);
    m_edit->setText(text);
  }
  NotifyChange();
}

QString SEdit::GetWindowText() const { return m_edit->text(); }

void SEdit::NotifyChange() {
  EventRENotify e(this, kEnChange);
  FireEvent(e);
}

bool SEdit::SetAttribute(const QString& name, const QString& value) {
  // Names are compared in lower case, so "readOnly" and "readonly" both match.
  const QString n = name.toLower();
  if (n == QLatin1String("text")) {
    // Setting the text from the layout raises no change event.
    const QSignalBlocker block(m_edit);
    m_edit->setText(value);
  } else if (n == QLatin1String("readonly")) {
    m_edit->setReadOnly(ParseBool(value));
  } else if (n == QLatin1String("password")) {
    m_edit->setEchoMode(ParseBool(value) ? QLineEdit::Password : QLineEdit::Normal);
  } else if (n == QLatin1String("number")) {
    // The validator is parented to the inner edit, which deletes it.
    m_edit->setValidator(ParseBool(value) ? new QIntValidator(m_edit) : nullptr);
  } else if (n == QLatin1String("maxbuf")) {
    // An unparsable value gives 32767, and values below 1 become 1. For example, "0" gives 1.
    m_edit->setMaxLength(std::max(1, ParseInt(value, 32767)));
  } else if (n == QLatin1String("frame")) {
    // "focus" is checked before ParseBool, so it never falls through to the never-drawn case.
    m_frame = value.compare(QLatin1String("focus"), Qt::CaseInsensitive) == 0 ? Frame::kOnFocus
              : ParseBool(value)                                               ? Frame::kAlways
                                                                               : Frame::kNever;
    update();
  } else if (n == QLatin1String("cuetext")) {
    // The cue text goes through Tr.
    m_edit->setPlaceholderText(Tr(value));
  } else if (n == QLatin1String("font")) {
    SWindow::SetAttribute(name, value);
    m_edit->setFont(font());
  } else if (n == QLatin1String("colortext")) {
    SWindow::SetAttribute(name, value);
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Text, GetTextColor());
    m_edit->setPalette(pal);
  } else {
    return SWindow::SetAttribute(name, value);
  }
  return true;
}

void SEdit::EnableWindow(bool enable) {
  ModifyState(enable ? 0u : kStateDisabled, enable ? kStateDisabled : 0u);
  m_edit->setEnabled(enable);
}

void SEdit::OnLanguageChanged() {
  // The content is the user's data: only the tooltip follows the language.
  const QString text = m_edit->text();
  SWindow::OnLanguageChanged();
  // setText runs only if the base changed the text, because setText also clears the edit's undo
  // history. It does not emit textEdited, so no event is raised.
  if (m_edit->text() != text) m_edit->setText(text);
}

bool SEdit::OnEditKeyDown(QKeyEvent&) { return false; }
bool SEdit::OnEditMouse(QMouseEvent&) { return false; }

void SEdit::resizeEvent(QResizeEvent* e) {
  // The inset leaves room for the frame. Without a skin, a 100 by 24 control gets an inner edit of
  // 98 by 22 at (1,1).
  const int inset = GetSkin() ? 2 : 1;
  m_edit->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
  SWindow::resizeEvent(e);
}

bool SEdit::FrameShown() const {
  return m_frame == Frame::kAlways || (m_frame == Frame::kOnFocus && m_edit->hasFocus());
}

void SEdit::OnPaint(QPainter& p) {
  if (!FrameShown()) return;
  if (GetSkin()) {
    GetSkin()->Draw(p, rect(), StandardStateIndex());
  } else {
    p.setPen(palette().color(QPalette::Mid));
    // The -1 adjustment keeps the 1-pixel pen inside the rectangle.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

}  // namespace kb::ui
