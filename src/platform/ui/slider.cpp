/*
 * Wraps a QSlider that fills the control and turns its value changes into EventSliderPos events.
 * m_silent is raised around every change made by code (attributes, SetValue, SetRange), so the
 * valueChanged handler forwards only moves made by the user. SetValue sends its own event when
 * asked to.
 */
#include "platform/ui/slider.h"

#include <QSlider>

namespace kb::ui {

SSliderBar::SSliderBar() : m_slider(new QSlider(Qt::Horizontal, this)) {
  m_slider->setRange(0, 100);
  // A click on the track moves one step towards it: Qt's page of 10 took
  // the lighting sliders (a handful of steps) to their end at once.
  m_slider->setPageStep(1);
  // Keyboard focus given to this control goes to the inner slider.
  setFocusProxy(m_slider);
  QObject::connect(m_slider, &QSlider::valueChanged, [this](int v) {
    if (m_silent) return;
    EventSliderPos e(this, v);
    FireEvent(e);
  });
}

bool SSliderBar::SetAttribute(const QString& name, const QString& value) {
  const QString n = name.toLower();
  m_silent = true;
  bool handled = true;
  // If the text does not parse, min and value fall back to 0 and max falls back to 100.
  if (n == QLatin1String("min")) m_slider->setMinimum(ParseInt(value));
  else if (n == QLatin1String("max")) m_slider->setMaximum(ParseInt(value, 100));
  else if (n == QLatin1String("value")) m_slider->setValue(ParseInt(value));
  else if (n == QLatin1String("vertical"))
    m_slider->setOrientation(ParseBool(value) ? Qt::Vertical : Qt::Horizontal);
  else handled = SWindow::SetAttribute(name, value);
  m_silent = false;
  return handled;
}

int SSliderBar::GetValue() const { return m_slider->value(); }

void SSliderBar::SetValue(int v, bool notify) {
  m_silent = true;
  m_slider->setValue(v);
  m_silent = false;
  if (notify) {
    // The event carries the value after QSlider has clamped it: with range 0..10, SetValue(15,
    // true) reports 10.
    EventSliderPos e(this, m_slider->value());
    FireEvent(e);
  }
}

void SSliderBar::SetRange(int min, int max) {
  m_silent = true;
  // setRange may clamp the current value; silencing it keeps that change from being reported as a
  // user move.
  m_slider->setRange(min, max);
  m_silent = false;
}

int SSliderBar::GetMin() const { return m_slider->minimum(); }
int SSliderBar::GetMax() const { return m_slider->maximum(); }

void SSliderBar::resizeEvent(QResizeEvent* e) {
  // The slider covers the whole control and follows its size.
  m_slider->setGeometry(rect());
  SWindow::resizeEvent(e);
}

}  // namespace kb::ui
