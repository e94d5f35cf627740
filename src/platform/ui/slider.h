#pragma once
// Slider over QSlider. Attributes: min (0), max (100), value, vertical.
// kEvtSliderPos is raised for every position the user moves it to; SetValue
// raises it only when asked to.

#include "platform/ui/swindow.h"

class QSlider;

namespace kb::ui {

class SSliderBar : public SWindow {
  KB_UI_CLASS(SSliderBar, SWindow, "sliderbar")
 public:
  SSliderBar();
  bool SetAttribute(const QString& name, const QString& value) override;
  int GetValue() const;
  void SetValue(int v, bool notify = false);  // clamped to the range
  void SetRange(int min, int max);
  int GetMin() const;
  int GetMax() const;
  QSlider* Slider() const { return m_slider; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QSlider* m_slider;
  bool m_silent = false;
};

}  // namespace kb::ui
