#include "controls/anim_img.h"
#include "fixture.h"

#include <QApplication>
#include <QEnterEvent>

#include <vector>

using namespace kb;
using controls::SAnimImg;
using kbtest::PartIndex;

namespace {

constexpr int kIn0 = 0;   // ani_in frames use colours 0..3
constexpr int kOut0 = 4;  // ani_out frames use colours 4..6

enum class Act { None, Enter, Leave };

struct Step {
  Act act;
  int ticks;        // timeline calls after the action
  int phase;        // expected afterwards
  int shownColour;  // colour index of the frame painted
};

class AnimImgTest : public kbtest::ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    AddSkin(QStringLiteral("in4"), QSize(20, 20), 4, kIn0);
    AddSkin(QStringLiteral("out3"), QSize(20, 20), 3, kOut0);
  }
  void TearDown() override {
    host.reset();
    ControlsFixture::TearDown();
  }
  SAnimImg* Build(const char* attrs) {
    const QByteArray a(attrs);
    const QByteArray pos = a.contains("pos=") ? "" : R"(pos="0,0" )";
    const QByteArray xml = R"(<soui size="100,100"><anmimg name="a" )" + pos + a + "/></soui>";
    host = MakeHost(xml.constData());
    return host->FindChildByName<SAnimImg>(QStringLiteral("a"));
  }
  static void Enter(SAnimImg* a) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(a, &e);
  }
  static void Leave(SAnimImg* a) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(a, &e);
  }
  void Run(SAnimImg* a, const std::vector<Step>& steps) {
    int n = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE("step " + std::to_string(n++));
      if (s.act == Act::Enter) Enter(a);
      if (s.act == Act::Leave) Leave(a);
      host->Timeline().Tick(s.ticks);
      EXPECT_EQ(a->GetPhase(), s.phase);
      EXPECT_EQ(PartIndex(kbtest::Grab(a).pixelColor(10, 10)), s.shownColour);
    }
  }
  std::unique_ptr<ui::SHostWnd> host;
};

}  // namespace

// Hover mode: ani_in plays on enter and holds its last frame while the
// pointer stays; after leaving, ani_out plays once and the picture rests
// on frame 0 of ani_in again. Frames last 50 ms, 5 timeline calls.
TEST_F(AnimImgTest, HoverPlaysInHoldsThenPlaysOutOnce) {
  SAnimImg* a = Build(R"(ani_in="in4" ani_out="out3")");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size(), QSize(20, 20));
  EXPECT_FALSE(a->IsAutorunPending());
  Run(a, {
             {Act::None, 100, 0, kIn0},  // hover mode never starts by itself
             {Act::Enter, 0, 1, kIn0},
             {Act::None, 4, 1, kIn0},
             {Act::None, 1, 1, kIn0 + 1},
             {Act::None, 5, 1, kIn0 + 2},
             {Act::None, 5, 1, kIn0 + 3},
             {Act::None, 5, 1, kIn0 + 3},    // past the end: holds the last frame
             {Act::None, 200, 1, kIn0 + 3},  // while the pointer stays
             {Act::Leave, 4, 1, kIn0 + 3},
             {Act::None, 1, 2, kOut0},
             {Act::None, 5, 2, kOut0 + 1},
             {Act::None, 5, 2, kOut0 + 2},
             {Act::None, 4, 2, kOut0 + 2},
             {Act::None, 1, 0, kIn0},  // played once: back to rest
             {Act::None, 200, 0, kIn0},
         });
  EXPECT_EQ(a->GetHoverCount(), 0);
}

TEST_F(AnimImgTest, EnteringAgainRestartsAndLeavingDuringInWaitsForItsEnd) {
  SAnimImg* a = Build(R"(ani_in="in4" ani_out="out3" interval="0x14")");  // 20 ms
  Run(a, {
             {Act::Enter, 2, 1, kIn0 + 1},
             {Act::Leave, 0, 1, kIn0 + 1},
             {Act::None, 4, 1, kIn0 + 3},  // ani_in still finishes
             {Act::None, 2, 2, kOut0},
             {Act::Enter, 0, 1, kIn0},  // a new hover starts over
             {Act::None, 2, 1, kIn0 + 1},
         });
}

TEST_F(AnimImgTest, HoverWithoutAniOutKeepsTheLastFrame) {
  SAnimImg* a = Build(R"(ani_in="in4")");
  Run(a, {
             {Act::Enter, 20, 1, kIn0 + 3},
             {Act::Leave, 100, 1, kIn0 + 3},
         });
}

// autorun n: the first run starts n seconds after creation, the next one n
// seconds after each run ends.
TEST_F(AnimImgTest, AutorunPlaysEveryThreeSeconds) {
  SAnimImg* a = Build(R"(ani_in="in4" ani_out="out3" autorun="3")");
  EXPECT_TRUE(a->IsAutorunPending());
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Run(a, {
               {Act::None, run == 0 ? 299 : 290, 0, kIn0},  // not before 3 s (2.9 s)
               {Act::None, run == 0 ? 1 : 10, 1, kIn0},
           });
    // Then ani_in plays once: three more frames and the step past the end.
    int ticks = 0;
    while (a->GetPhase() == 1 && ticks < 100) {
      host->Timeline().Tick();
      ++ticks;
    }
    EXPECT_LE(ticks, 20);
    EXPECT_EQ(a->GetPhase(), 0);
    EXPECT_TRUE(a->IsAutorunPending());
    EXPECT_EQ(PartIndex(kbtest::Grab(a).pixelColor(10, 10)), kIn0);
  }
}

// autorun 0: the animation restarts as soon as it ends, so after the first
// call it is always playing, each frame held 50 ms.
TEST_F(AnimImgTest, AutorunZeroPlaysContinuously) {
  SAnimImg* a = Build(R"(ani_in="in4" autorun="0")");
  std::vector<std::pair<int, int>> runs;  // (frame, calls shown)
  for (int i = 0; i < 200; ++i) {
    host->Timeline().Tick();
    ASSERT_EQ(a->GetPhase(), 1) << "call " << i;
    if (runs.empty() || runs.back().first != a->GetFrame()) runs.emplace_back(a->GetFrame(), 0);
    ++runs.back().second;
  }
  ASSERT_EQ(runs.size(), 40u);
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].first, static_cast<int>(i % 4)) << i;
    EXPECT_EQ(runs[i].second, 5) << i;
  }
}

TEST_F(AnimImgTest, WithoutAniInNothingIsDrawnOrAdvanced) {
  SAnimImg* a = Build(R"(pos="0,0,@20,@20" colorBkgnd="#ffffff")");
  Enter(a);
  host->Timeline().Tick(50);
  EXPECT_EQ(a->GetFrame(), 0);
  EXPECT_EQ(kbtest::Grab(a).pixelColor(10, 10), QColor(Qt::white));
  EXPECT_EQ(a->GetDesiredSize(), QSize(0, 0));
}

TEST_F(AnimImgTest, JoinsTheHostTimelineUntilDestroyed) {
  SAnimImg* a = Build(R"(ani_in="in4" autorun="0")");
  ui::STimeline& tl = host->Timeline();
  EXPECT_EQ(a->AttachedTimeline(), &tl);
  EXPECT_TRUE(tl.IsRegistered(a));
  const int before = tl.Count();
  delete a;
  EXPECT_EQ(tl.Count(), before - 1);
  tl.Tick(10);  // nothing left to call into
}

// The host's timeline is a member destroyed before Qt deletes the children;
// a dying control must not reach back into it.
TEST_F(AnimImgTest, DestroyingTheHostWithTheControlInsideIsSafe) {
  SAnimImg* a = Build(R"(ani_in="in4" autorun="0")");
  ASSERT_NE(a, nullptr);
  host->Timeline().Tick(3);
  host.reset();
  SUCCEED();
}

TEST_F(AnimImgTest, ControlWithoutHostIsNotAttached) {
  SAnimImg a;
  a.SetAttribute(QStringLiteral("ani_in"), QStringLiteral("in4"));
  a.SetAttribute(QStringLiteral("autorun"), QStringLiteral("0"));
  a.OnInitFinished();
  EXPECT_EQ(a.AttachedTimeline(), nullptr);
  EXPECT_TRUE(a.IsAutorunPending());
}
