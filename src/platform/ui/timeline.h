#pragma once
// Animation timeline of a host window: calls every registered handler once
// per tick; a tick stands for 10 ms. The host's timer ticks while the window
// is shown and a handler is registered; tests call Tick() by hand instead
// (SetManual(true)).

#include <QTimer>

#include <vector>

namespace kb::ui {

class ITimelineHandler {
 public:
  virtual ~ITimelineHandler() = default;
  virtual void OnNextFrame() = 0;
};

class STimeline {
 public:
  static constexpr int kTickMs = 10;
  STimeline();
  void Register(ITimelineHandler* h);    // once; a repeat is ignored
  void Unregister(ITimelineHandler* h);  // safe during a tick
  bool IsRegistered(ITimelineHandler* h) const;
  int Count() const { return static_cast<int>(m_handlers.size()); }
  void Tick();
  void Tick(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }
  // Whether the 10 ms timer may run; it runs only while handlers are registered.
  void SetAutoRun(bool on);
  bool IsAutoRun() const { return m_timer.isActive(); }
  // Manual mode: the timer never runs; only Tick() advances (tests).
  void SetManual(bool manual);

 private:
  std::vector<ITimelineHandler*> m_handlers;
  QTimer m_timer;
  void UpdateTimer();
  bool m_ticking = false;
  bool m_manual = false;
  bool m_autoRun = false;
};

}  // namespace kb::ui
