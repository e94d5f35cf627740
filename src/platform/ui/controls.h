#pragma once
// Built-in simple controls: text, button, imgbtn, check, radio.

#include "platform/ui/swindow.h"

namespace kb::ui {

// Static text; not clickable, so clicks reach the parent (list rows).
class SStatic : public SWindow {
  KB_UI_CLASS(SStatic, SWindow, "text")
 public:
  SStatic() = default;
};

// Push button: skin states normal, hover, pushed, disabled; text centred.
class SButton : public SWindow {
  KB_UI_CLASS(SButton, SWindow, "button")
 public:
  SButton();

 protected:
  void OnPaint(QPainter& p) override;  // a plain frame when there is no skin
};

// Button drawn from its skin only (text drawn when given).
class SImageButton : public SButton {
  KB_UI_CLASS(SImageButton, SButton, "imgbtn")
 public:
  SImageButton() = default;
};

// Check box: the "skin" is the box, drawn at the left in the standard check
// state (0 normal, 1 hover, 2 pushed, 3 disabled, +4 checked); the text
// follows. Attribute "checked".
class SCheckBox : public SWindow {
  KB_UI_CLASS(SCheckBox, SWindow, "check")
 public:
  SCheckBox();
  bool SetAttribute(const QString& name, const QString& value) override;
  QSize GetDesiredSize() const override;

 protected:
  virtual QRect GetCheckRect() const;  // box area
  virtual QRect GetTextRect() const;   // text area
  virtual void DrawIndicator(QPainter& p, const QRect& r);
  void OnPaint(QPainter& p) override;
  void OnClick() override;
  QSize IndicatorSize() const;
};

// Radio button: a click checks it and unchecks the sibling radios (the
// radios with the same parent, or with the same "group" attribute value).
class SRadioBox : public SCheckBox {
  KB_UI_CLASS(SRadioBox, SCheckBox, "radio")
 public:
  SRadioBox() = default;
  void SetCheck(bool checked) override;

 protected:
  void DrawIndicator(QPainter& p, const QRect& r) override;
  void OnClick() override;
};

}  // namespace kb::ui
