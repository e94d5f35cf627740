#pragma once
// Frame animation picture. Attributes:
//   ani_in    multi-frame skin; its frame 0 is the resting picture
//   ani_out   multi-frame skin played once after ani_in when the pointer
//             has left (hover mode only)
//   interval  milliseconds per frame (default 50)
//   autorun   seconds: -1 (default) plays on pointer hover only, 0 plays
//             continuously, n > 0 plays again n seconds after each run
// Driven by the host window's timeline, 10 ms per call.

#include "controls/timeline_link.h"
#include "platform/ui/swindow.h"
#include "platform/ui/timeline.h"

namespace kb::controls {

class SAnimImg : public ui::SWindow, public ui::ITimelineHandler {
  KB_UI_CLASS(SAnimImg, ui::SWindow, "anmimg")
 public:
  enum Phase { kIdle = 0, kPlayIn = 1, kPlayOut = 2 };
  static constexpr int kDefaultIntervalMs = 50;

  SAnimImg();
  ~SAnimImg() override;
  bool SetAttribute(const QString& name, const QString& value) override;
  // Creation is complete: joins the host's timeline and, in autorun mode,
  // starts waiting for the first run.
  void OnInitFinished() override;
  QSize GetDesiredSize() const override;
  void OnNextFrame() override;

  int GetInterval() const { return m_interval; }
  int GetAutorun() const { return m_autorun; }
  ui::SSkin* GetAniIn() const { return m_aniIn; }
  ui::SSkin* GetAniOut() const { return m_aniOut; }
  int GetPhase() const { return m_phase; }
  int GetFrame() const { return m_frame; }
  int GetHoverCount() const { return m_hoverCount; }
  bool IsAutorunPending() const { return m_autorunPending; }
  // The skin and frame that painting shows now; skin null: nothing shown.
  std::pair<ui::SSkin*, int> ShownFrame() const;
  ui::STimeline* AttachedTimeline() const { return m_timeline.Timeline(); }

 protected:
  void OnPaint(QPainter& p) override;
  void OnMouseHover() override;
  void OnMouseLeave() override;

 private:
  void StepFrame();
  void StepIn();
  void StepOut();

  ui::SSkin* m_aniIn = nullptr;
  ui::SSkin* m_aniOut = nullptr;
  int m_interval = kDefaultIntervalMs;
  int m_autorun = -1;
  int m_phase = kIdle;
  int m_frame = 0;
  int m_frameTime = 0;
  int m_hoverCount = 0;
  bool m_autorunPending = false;
  long long m_autorunWaited = 0;
  TimelineLink m_timeline{this};
};

}  // namespace kb::controls
