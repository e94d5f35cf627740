#pragma once
// Animation timeline of a host window: calls every registered handler once
// per tick; a tick stands for 10 ms. The host's timer runs while the window
// is shown and can be seen (exposed, and not covered whole where the window
// system tells) and a handler is registered; tests call Tick() by hand instead
// (SetManual(true)). Handlers that need fewer wake-ups say so by their pace:
// the timer wakes at the smallest pace of its handlers and then calls each
// handler once per tick that passed, so every call still stands for 10 ms.

#include <QTimer>

#include <vector>

namespace kb::ui {

class ITimelineHandler {
 public:
  virtual ~ITimelineHandler() = default;
  virtual void OnNextFrame() = 0;
  // Ticks that may pass between two wake-ups this handler needs.
  virtual int TickPace() const { return 1; }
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
  // Whether the timer may run; it runs only while handlers are registered.
  void SetAutoRun(bool on);
  bool IsAutoRun() const { return m_timer.isActive(); }
  // Whether the window can be seen: nothing animates for nobody. The
  // toolkit says whether it is exposed (shown, not minimised); the window
  // system, where it can, whether other windows cover it whole.
  void SetOnScreen(bool on);
  void SetCovered(bool covered);
  bool IsCovered() const { return m_covered; }
  // Milliseconds between the timer's wake-ups: the smallest pace of the
  // handlers, in ticks of 10 ms.
  int WakeIntervalMs() const { return m_pace * kTickMs; }
  // Manual mode: the timer never runs; only Tick() advances (tests).
  void SetManual(bool manual);

 private:
  std::vector<ITimelineHandler*> m_handlers;
  QTimer m_timer;
  void UpdateTimer();
  bool m_ticking = false;
  bool m_manual = false;
  bool m_autoRun = false;
  bool m_onScreen = true;
  bool m_covered = false;
  int m_pace = 1;  // ticks per wake-up
};

}  // namespace kb::ui
