#include "platform/ui/timeline.h"

#include <algorithm>

namespace kb::ui {

STimeline::STimeline() {
  m_timer.setInterval(kTickMs);
  m_timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(m_pace); });
}

void STimeline::Register(ITimelineHandler* h) {
  if (h && !IsRegistered(h)) m_handlers.push_back(h);
  UpdateTimer();
}

void STimeline::Unregister(ITimelineHandler* h) {
  if (m_ticking) {
    std::replace(m_handlers.begin(), m_handlers.end(), h, static_cast<ITimelineHandler*>(nullptr));
    return;  // the tick compacts and looks at the timer
  }
  m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), h), m_handlers.end());
  UpdateTimer();
}

bool STimeline::IsRegistered(ITimelineHandler* h) const {
  return h && std::find(m_handlers.begin(), m_handlers.end(), h) != m_handlers.end();
}

void STimeline::Tick() {
  // Handlers may unregister (theirs or others') while called: the slot is
  // nulled and compacted after the pass. Handlers added meanwhile wait for
  // the next tick.
  m_ticking = true;
  const size_t n = m_handlers.size();
  for (size_t i = 0; i < n && i < m_handlers.size(); ++i)
    if (ITimelineHandler* h = m_handlers[i]) h->OnNextFrame();
  m_ticking = false;
  m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), nullptr), m_handlers.end());
  UpdateTimer();
}

void STimeline::SetAutoRun(bool on) {
  m_autoRun = on;
  UpdateTimer();
}

void STimeline::SetOnScreen(bool on) {
  m_onScreen = on;
  UpdateTimer();
}

void STimeline::SetCovered(bool covered) {
  m_covered = covered;
  UpdateTimer();
}

void STimeline::UpdateTimer() {
  // An idle window must not wake up every tick: the timer runs only while
  // someone animates where it can be seen, and no more often than the most
  // demanding handler needs.
  int pace = 0;
  for (const ITimelineHandler* h : m_handlers)
    if (h) pace = pace == 0 ? h->TickPace() : std::min(pace, h->TickPace());
  m_pace = std::max(1, pace);
  if (m_timer.interval() != m_pace * kTickMs) m_timer.setInterval(m_pace * kTickMs);
  const bool run = m_autoRun && m_onScreen && !m_covered && !m_manual && !m_handlers.empty();
  if (run && !m_timer.isActive()) m_timer.start();
  else if (!run && m_timer.isActive()) m_timer.stop();
}

}  // namespace kb::ui

namespace kb::ui {
void STimeline::SetManual(bool manual) {
  m_manual = manual;
  UpdateTimer();
}
}  // namespace kb::ui
