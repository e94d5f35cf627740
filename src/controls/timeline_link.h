#pragma once
// Keeps a control registered with the animation timeline of its host
// window. The host owns the timeline as a member, and Qt deletes a window's
// children only after the host's own destructor has run: by then the
// timeline is gone, so a dying host must not be touched. Detach therefore
// unregisters only while the host is still a live SHostWnd.

#include <QObject>
#include <QPointer>

namespace kb::ui {
class ITimelineHandler;
class SHostWnd;
class STimeline;
class SWindow;
}  // namespace kb::ui

namespace kb::controls {

class TimelineLink {
 public:
  explicit TimelineLink(ui::ITimelineHandler* handler) : m_handler(handler) {}
  ~TimelineLink() { Detach(); }
  TimelineLink(const TimelineLink&) = delete;
  TimelineLink& operator=(const TimelineLink&) = delete;

  // Registers with the timeline of owner's host window (moving over from an
  // earlier host). False when owner has no host window.
  bool Attach(const ui::SWindow& owner);
  void Detach();
  ui::STimeline* Timeline() const;  // nullptr when not attached

 private:
  ui::SHostWnd* LiveHost() const;
  ui::ITimelineHandler* m_handler;
  QPointer<QObject> m_host;
};

}  // namespace kb::controls
