#include "controls/timeline_link.h"

#include "platform/ui/host_wnd.h"

namespace kb::controls {

ui::SHostWnd* TimelineLink::LiveHost() const {
  // While the host is being destroyed its dynamic type is no longer
  // SHostWnd, so the cast fails exactly when the timeline may be gone.
  return dynamic_cast<ui::SHostWnd*>(m_host.data());
}

bool TimelineLink::Attach(const ui::SWindow& owner) {
  ui::SHostWnd* host = owner.GetHostWnd();
  if (!host) return false;
  if (host != LiveHost()) Detach();
  m_host = host;
  host->Timeline().Register(m_handler);
  return true;
}

void TimelineLink::Detach() {
  if (ui::SHostWnd* host = LiveHost()) host->Timeline().Unregister(m_handler);
  m_host = nullptr;
}

ui::STimeline* TimelineLink::Timeline() const {
  ui::SHostWnd* host = LiveHost();
  return host ? &host->Timeline() : nullptr;
}

}  // namespace kb::controls
