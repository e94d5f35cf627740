/*
 * Pairs a tab page that carries in and out head-animation skins with a tab control that runs them.
 * Hover and leave events on a head start its page's animation. Each timeline tick counts down
 * every page and repaints only the heads that changed. The icon overrides then draw the current
 * frame, while pages that are not STabPage2 keep the plain icon.
 */
#include "controls/tab_ctrl2.h"

#include "platform/ui/app.h"
#include "platform/ui/skin.h"

#include <QPainter>

namespace kb::controls {

namespace {
// Null when no application exists, so the skin is cleared.
ui::SSkin* SkinByName(const QString& name) {
  const ui::SApplication* app = ui::SApplication::Get();
  return app ? app->GetSkin(name) : nullptr;
}
}  // namespace

bool STabPage2::SetAttribute(const QString& name, const QString& value) {
  const QString n = name.toLower();
  if (n == QLatin1String("ani_in")) m_aniIn = SkinByName(value);
  else if (n == QLatin1String("ani_out")) m_aniOut = SkinByName(value);
  else return STabPage::SetAttribute(name, value);
  return true;
}

void STabPage2::StartHeadAnim(Phase phase, int intervalMs) {
  // Frame 0 shows at once; the first change waits a full interval.
  m_phase = phase;
  m_frame = 0;
  m_timeLeft = intervalMs;
}

// With a 50 ms interval and 10 ms elapsed per call, a change comes every fifth call. Play-in stops
// at the last frame but still returns true each interval, and lacking an in-skin it goes idle.
// Play-out goes idle after its last frame or without an out-skin. Time below zero is dropped when
// the countdown resets.
bool STabPage2::AdvanceHeadAnim(int elapsedMs, int intervalMs) {
  if (m_phase == kIdle) return false;
  m_timeLeft -= elapsedMs;
  if (m_timeLeft > 0) return false;
  if (m_phase == kPlayIn) {
    if (!m_aniIn) m_phase = kIdle;
    else if (m_frame < m_aniIn->GetFrames() - 1) ++m_frame;
  } else if (!m_aniOut || m_frame >= m_aniOut->GetFrames() - 1) {
    m_phase = kIdle;
  } else {
    ++m_frame;
  }
  m_timeLeft = intervalMs;
  return true;
}

std::pair<ui::SSkin*, int> STabPage2::HeadAnimFrame() const {
  if (m_phase == kPlayIn && m_aniIn) return {m_aniIn, m_frame};
  if (m_phase == kPlayOut && m_aniOut) return {m_aniOut, m_frame};
  // Idle, or a phase without its skin, gives the null pair, so an ended out-animation falls back
  // to the normal icon.
  return {nullptr, 0};
}

STabCtrl2::STabCtrl2() {
  SubscribeEvent(ui::kEvtTabItemHover, [this](ui::EventArgs& e) {
    OnItemHover(static_cast<ui::EventTabItem&>(e).iItem, true);
    // Returning false lets other subscribers see the event as well.
    return false;  // others may want it too
  });
  SubscribeEvent(ui::kEvtTabItemLeave, [this](ui::EventArgs& e) {
    OnItemHover(static_cast<ui::EventTabItem&>(e).iItem, false);
    return false;
  });
}

// Leaves the timeline before members and bases are destroyed, so ticks stop first.
STabCtrl2::~STabCtrl2() { m_timeline.Detach(); }

bool STabCtrl2::SetAttribute(const QString& name, const QString& value) {
  if (name.compare(QLatin1String("tabHeadBgSkin"), Qt::CaseInsensitive) == 0) {
    m_headBg = SkinByName(value);
    Invalidate();
    return true;
  }
  return STabCtrl::SetAttribute(name, value);
}

void STabCtrl2::OnInitFinished() {
  STabCtrl::OnInitFinished();
  // Attaching needs a host window; when there is none, Attach returns false and no ticks arrive.
  m_timeline.Attach(*this);
}

STabPage2* STabCtrl2::GetPage2(int i) const { return dynamic_cast<STabPage2*>(GetItem(i)); }

void STabCtrl2::OnItemHover(int i, bool enter) {
  STabPage2* page = GetPage2(i);
  if (!page) return;
  // Entering or leaving restarts the given phase from frame 0, even mid-animation, and repaints
  // only that head.
  page->StartHeadAnim(enter ? STabPage2::kPlayIn : STabPage2::kPlayOut, kFrameIntervalMs);
  update(GetItemRect(i));
}

void STabCtrl2::OnNextFrame() {
  const int n = GetItemCount();
  // Every page is checked on each tick, but only heads whose animation advanced are repainted.
  for (int i = 0; i < n; ++i) {
    STabPage2* page = GetPage2(i);
    if (page && page->AdvanceHeadAnim(ui::STimeline::kTickMs, kFrameIntervalMs))
      update(GetItemRect(i));
  }
}

void STabCtrl2::DrawHeadBackground(QPainter& p, const QRect& area) {
  // The background skin goes down first, so the base control draws over it.
  if (m_headBg) m_headBg->Draw(p, area, 0);
  STabCtrl::DrawHeadBackground(p, area);
}

void STabCtrl2::DrawItemIcon(QPainter& p, const QRect& iconRect, int i, int state) {
  const STabPage2* page = GetPage2(i);
  // A plain page yields the empty pair and falls through to the base icon.
  const auto [skin, frame] = page ? page->HeadAnimFrame() : std::pair<ui::SSkin*, int>{};
  // The frame is drawn at the icon's top-left at the skin's own size, not stretched to iconRect.
  if (skin) skin->Draw(p, QRect(iconRect.topLeft(), skin->GetSkinSize()), frame);
  else STabCtrl::DrawItemIcon(p, iconRect, i, state);
}

QRect STabCtrl2::GetIconRect(const QRect& itemRect, int index) const {
  const QRect icon = STabCtrl::GetIconRect(itemRect, index);
  const STabPage2* page = GetPage2(index);
  const auto [skin, frame] = page ? page->HeadAnimFrame() : std::pair<ui::SSkin*, int>{};
  // The base rectangle wins whenever it is non-null. Only when it is null and a frame is showing
  // is a rectangle sized to the skin computed.
  if (!icon.isNull() || !skin) return icon;
  return IconRectFor(itemRect, skin->GetSkinSize());
}

}  // namespace kb::controls
