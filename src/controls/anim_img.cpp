/*
 * Drives a frame-animated picture from the host window's timeline. SetAttribute picks the in and
 * out skins, the frame interval and the autorun delay, and OnInitFinished joins the timeline.
 * OnNextFrame then feeds each tick into two separate counters: one for frame steps and one for the
 * autorun wait. A hover restarts the in-animation; in hover mode its last frame is held until no
 * hover remains, and then the out-skin plays once. ShownFrame decides what OnPaint draws, and idle
 * shows frame 0 of the in-skin.
 */
#include "controls/anim_img.h"

#include "controls/attr_parse.h"
#include "platform/ui/app.h"
#include "platform/ui/skin.h"

#include <QPainter>

namespace kb::controls {

SAnimImg::SAnimImg() = default;

// Leaves the timeline in the destructor body, before members and bases are torn down, so no tick
// reaches a half-destroyed control.
SAnimImg::~SAnimImg() { m_timeline.Detach(); }

// Names match in any case. An unreadable interval or autorun keeps its old value but still
// repaints and returns true.
bool SAnimImg::SetAttribute(const QString& name, const QString& value) {
  const QString n = name.toLower();
  const ui::SApplication* app = ui::SApplication::Get();
  if (n == QLatin1String("ani_in")) {
    m_aniIn = app ? app->GetSkin(value) : nullptr;
  } else if (n == QLatin1String("ani_out")) {
    m_aniOut = app ? app->GetSkin(value) : nullptr;
  } else if (n == QLatin1String("interval")) {
    if (const auto v = ParseDecOrHex(value)) m_interval = *v;
  } else if (n == QLatin1String("autorun")) {
    if (const auto v = ParseDecOrHex(value)) m_autorun = *v;
  } else {
    return SWindow::SetAttribute(name, value);
  }
  Invalidate();
  return true;
}

void SAnimImg::OnInitFinished() {
  SWindow::OnInitFinished();
  m_timeline.Attach(*this);
  // Only autorun mode arms the wait; with autorun 0 the first run starts on the first tick.
  if (m_autorun >= 0) m_autorunPending = true;
}

QSize SAnimImg::GetDesiredSize() const {
  return m_aniIn ? m_aniIn->GetSkinSize() : QSize(0, 0);
}

void SAnimImg::OnNextFrame() {
  constexpr int kTick = ui::STimeline::kTickMs;
  if (m_phase != kIdle) {
    m_frameTime += kTick;
    // With an interval at or below one tick, a frame steps on every tick.
    if (m_frameTime >= m_interval) {
      StepFrame();
      // Reset rather than reduced, so time beyond the interval is dropped.
      m_frameTime = 0;
    }
  }
  if (m_autorunPending) {
    m_autorunWaited += kTick;
    // Seconds become milliseconds in 64 bits, so a large autorun cannot overflow int; autorun 3
    // waits 3000 ms.
    if (m_autorunWaited >= static_cast<long long>(m_autorun) * 1000) {
      m_autorunWaited = 0;
      m_autorunPending = false;
      m_frame = 0;
      m_phase = kPlayIn;
    }
  }
}

void SAnimImg::StepFrame() {
  if (m_phase == kPlayIn) StepIn();
  else if (m_phase == kPlayOut) StepOut();
}

void SAnimImg::StepIn() {
  if (!m_aniIn) return;
  ++m_frame;
  if (m_frame >= m_aniIn->GetFrames()) {
    // In hover mode the index is clamped to the last frame and this check repeats every interval.
    // The out-skin starts only once no hover remains and an out-skin exists.
    if (m_autorun < 0) {
      m_frame = m_aniIn->GetFrames() - 1;
      if (m_hoverCount <= 0 && m_aniOut) {
        m_phase = kPlayOut;
        m_frame = 0;
      }
    } else {
      // Autorun mode goes idle and re-arms the wait; a wait of 0 is reached on the very next tick.
      m_phase = kIdle;
      m_autorunPending = true;
      if (m_autorun == 0) m_frame = 0;
    }
  }
  Invalidate();
}

void SAnimImg::StepOut() {
  if (!m_aniOut) return;
  // The last frame is shown for one full interval before going idle, so a 4-frame skin shows
  // frames 0 to 3.
  if (m_frame >= m_aniOut->GetFrames() - 1) {
    m_phase = kIdle;
    // Back to the resting picture now rather than at some later repaint.
    Invalidate();
    return;
  }
  ++m_frame;
  Invalidate();
}

std::pair<ui::SSkin*, int> SAnimImg::ShownFrame() const {
  if (m_phase == kPlayIn) return {m_aniIn, m_frame};
  if (m_phase == kPlayOut) return {m_aniOut, m_frame};
  return {m_aniIn, 0};
}

void SAnimImg::OnPaint(QPainter& p) {
  SWindow::OnPaint(p);
  const auto [skin, frame] = ShownFrame();
  if (skin) skin->Draw(p, GetClientRect(), frame);
}

void SAnimImg::OnMouseHover() {
  SWindow::OnMouseHover();
  ++m_hoverCount;
  m_phase = kPlayIn;
  m_frame = 0;
  m_frameTime = 0;
  m_autorunWaited = 0;
  Invalidate();
}

// Nothing starts here; the held in-animation notices the count at its next step.
void SAnimImg::OnMouseLeave() {
  SWindow::OnMouseLeave();
  --m_hoverCount;
}

}  // namespace kb::controls
