#pragma once
// Single-line edit over QLineEdit. Raises kEvtRENotify with code 768 on
// every text change, typed or set with SetWindowText. Attributes:
// "readOnly", "password", "number" (digits only), "maxBuf", "cueText",
// "frame" (1: always drawn, 0: never, "focus": only while the edit has the
// keyboard focus, for edits that read as plain text in list rows).
// Subclasses see the inner edit's keys and clicks first through
// OnEditKeyDown/OnEditMouse (return true to consume). Disabling the control
// disables only the inner edit, so clicks on a disabled edit still reach
// OnEditMouse.

#include "platform/ui/swindow.h"

class QLineEdit;
class QKeyEvent;
class QMouseEvent;

namespace kb::ui {

class SEdit : public SWindow {
  KB_UI_CLASS(SEdit, SWindow, "edit")
 public:
  SEdit();
  ~SEdit() override;
  void SetWindowText(const QString& text, bool translate = false) override;
  QString GetWindowText() const override;
  bool SetAttribute(const QString& name, const QString& value) override;
  void EnableWindow(bool enable) override;
  void OnLanguageChanged() override;
  QLineEdit* LineEdit() const { return m_edit; }
  enum class Frame { kAlways, kNever, kOnFocus };
  Frame GetFrame() const { return m_frame; }
  // Whether the frame (or skin) is drawn right now.
  bool FrameShown() const;

 protected:
  virtual bool OnEditKeyDown(QKeyEvent& e);
  virtual bool OnEditMouse(QMouseEvent& e);
  void resizeEvent(QResizeEvent*) override;
  void OnPaint(QPainter& p) override;

 private:
  class Filter;
  void NotifyChange();
  QLineEdit* m_edit;
  Filter* m_filter;
  Frame m_frame = Frame::kAlways;
};

}  // namespace kb::ui
