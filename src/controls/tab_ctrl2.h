#pragma once
// Tab control whose heads sit on a background skin ("tabHeadBgSkin") and
// whose head icons animate: hovering a head plays its page's "ani_in"
// skin and holds the last frame, leaving it plays "ani_out" once. While a
// head animates its current frame replaces the normal icon. Frames change
// every 50 ms of the host window's timeline.

#include "controls/timeline_link.h"
#include "platform/ui/tabctrl.h"
#include "platform/ui/timeline.h"

namespace kb::controls {

class STabPage2 : public ui::STabPage {
  KB_UI_CLASS(STabPage2, ui::STabPage, "page2")
 public:
  enum Phase { kIdle = 0, kPlayIn = 1, kPlayOut = 2 };

  STabPage2() = default;
  bool SetAttribute(const QString& name, const QString& value) override;

  ui::SSkin* GetAniIn() const { return m_aniIn; }
  ui::SSkin* GetAniOut() const { return m_aniOut; }
  int GetPhase() const { return m_phase; }
  int GetFrame() const { return m_frame; }
  int GetTimeLeft() const { return m_timeLeft; }

  // Head animation, run by the owning tab control.
  void StartHeadAnim(Phase phase, int intervalMs);
  // Counts elapsedMs off the current frame; true when the frame changed
  // (or the animation ended) and the head needs repainting.
  bool AdvanceHeadAnim(int elapsedMs, int intervalMs);
  // The skin and frame to show instead of the icon, or {nullptr, 0}.
  std::pair<ui::SSkin*, int> HeadAnimFrame() const;

 private:
  ui::SSkin* m_aniIn = nullptr;
  ui::SSkin* m_aniOut = nullptr;
  int m_phase = kIdle;
  int m_frame = 0;
  int m_timeLeft = 0;
};

class STabCtrl2 : public ui::STabCtrl, public ui::ITimelineHandler {
  KB_UI_CLASS(STabCtrl2, ui::STabCtrl, "tabctrl2")
 public:
  static constexpr int kFrameIntervalMs = 50;

  STabCtrl2();
  ~STabCtrl2() override;
  bool SetAttribute(const QString& name, const QString& value) override;
  void OnInitFinished() override;
  void OnNextFrame() override;

  ui::SSkin* GetHeadBgSkin() const { return m_headBg; }
  STabPage2* GetPage2(int i) const;  // nullptr for a plain page
  ui::STimeline* AttachedTimeline() const { return m_timeline.Timeline(); }

 protected:
  void DrawHeadBackground(QPainter& p, const QRect& area) override;
  void DrawItemIcon(QPainter& p, const QRect& iconRect, int i, int state) override;
  // An animating head shows its frame at the icon position even when the
  // tab control itself has no icon skin.
  QRect GetIconRect(const QRect& itemRect, int index) const override;

 private:
  void OnItemHover(int i, bool enter);

  ui::SSkin* m_headBg = nullptr;
  TimelineLink m_timeline{this};
};

}  // namespace kb::controls
