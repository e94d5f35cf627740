#pragma once
// Check box and radio button variants whose box skin covers the whole
// control (a picture button that toggles), with an extra icon and text
// offsets. Attributes of their own:
//   iconSkin  skin drawn at the top-left corner plus iconPos, at its own
//             size, in the standard check state
//   iconPos   "x,y" icon offset (default 0,0)
//   textX     extra horizontal text offset, decimal or 0x-hex (default 0)
//   textY     extra vertical text offset (default 0)
// The text starts right of the icon: the client area is moved right by
// textX + icon x + icon width and down by textY + icon y.

#include "platform/ui/controls.h"

namespace kb::ui {
class SSkin;
}

namespace kb::controls {

template <class Base>
class CheckExBase : public Base {
 public:
  bool SetAttribute(const QString& name, const QString& value) override;
  QSize GetDesiredSize() const override;

  ui::SSkin* GetIconSkin() const { return m_iconSkin; }
  QPoint GetIconPos() const { return m_iconPos; }
  int GetTextX() const { return m_textX; }
  int GetTextY() const { return m_textY; }
  // Part of the box skin shown for the current state: 2 pushed, 1 hover,
  // the last part when checked, else 0. -1 without a box skin.
  int BoxSkinState() const;
  QRect GetIconRect() const;  // empty without an icon skin
  QRect GetTextRect() const override;

 protected:
  void OnPaint(QPainter& p) override;

 private:
  ui::SSkin* m_iconSkin = nullptr;
  QPoint m_iconPos;
  int m_textX = 0;
  int m_textY = 0;
};

extern template class CheckExBase<ui::SCheckBox>;
extern template class CheckExBase<ui::SRadioBox>;

class SCheckBoxEx : public CheckExBase<ui::SCheckBox> {
  KB_UI_CLASS(SCheckBoxEx, CheckExBase<ui::SCheckBox>, "checkex")
 public:
  SCheckBoxEx() = default;
};

class SRadioBoxEx : public CheckExBase<ui::SRadioBox> {
  KB_UI_CLASS(SRadioBoxEx, CheckExBase<ui::SRadioBox>, "radioex")
 public:
  SRadioBoxEx() = default;
};

}  // namespace kb::controls
