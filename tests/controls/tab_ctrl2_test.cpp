#include "controls/tab_ctrl2.h"
#include "fixture.h"

#include <QApplication>
#include <QMouseEvent>

#include <vector>

using namespace kb;
using controls::STabCtrl2;
using controls::STabPage2;
using kbtest::PartIndex;

namespace {

constexpr int kIcon0 = 0;  // tab icons: colours 0..2
constexpr int kIn0 = 3;    // ani_in: colours 3..6
constexpr int kOut0 = 7;   // ani_out: colours 7..9
constexpr int kHeadBg = 12;
constexpr QPoint kIconPos(4, 9);
constexpr int kTabWidth = 60;

class TabCtrl2Test : public kbtest::ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    AddSkin(QStringLiteral("icons"), QSize(12, 12), 3, kIcon0);
    AddSkin(QStringLiteral("in4"), QSize(12, 12), 4, kIn0);
    AddSkin(QStringLiteral("out3"), QSize(12, 12), 3, kOut0);
    AddSkin(QStringLiteral("headbg"), QSize(8, 8), 1, kHeadBg);
    host = MakeHost(R"(<soui size="300,200">
        <tabctrl2 name="tab" pos="0,0,-0,-0" tabWidth="60" tabHeight="30" iconSkin="icons"
                  iconPos="4,9" tabHeadBgSkin="headbg">
          <page2 title="A" ani_in="in4" ani_out="out3"/>
          <page2 title="B" iconIndex="2" ani_out="out3"/>
          <page title="C"/>
        </tabctrl2>
      </soui>)");
    tab = host->FindChildByName<STabCtrl2>(QStringLiteral("tab"));
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->GetItemCount(), 3);
  }
  void TearDown() override {
    host.reset();
    ControlsFixture::TearDown();
  }
  void MoveTo(QPoint pt) {
    QMouseEvent e(QEvent::MouseMove, pt, tab->mapToGlobal(pt), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(tab, &e);
  }
  void HoverTab(int i) { MoveTo(tab->GetItemRect(i).center()); }
  void LeaveControl() {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(tab, &e);
  }
  // Colour index shown at the centre of tab i's icon.
  int IconShown(int i) {
    const QPoint c = tab->GetItemRect(i).topLeft() + kIconPos + QPoint(6, 6);
    return PartIndex(kbtest::Grab(tab).pixelColor(c));
  }
  STabPage2* Page(int i) { return tab->GetPage2(i); }

  std::unique_ptr<ui::SHostWnd> host;
  STabCtrl2* tab = nullptr;
};

}  // namespace

TEST_F(TabCtrl2Test, HeadBackgroundAndIdleIcons) {
  const QImage img = kbtest::Grab(tab);
  EXPECT_EQ(PartIndex(img.pixelColor(3 * kTabWidth + 20, 15)), kHeadBg);  // beside the heads
  EXPECT_EQ(PartIndex(img.pixelColor(299, 29)), kHeadBg);
  EXPECT_NE(PartIndex(img.pixelColor(299, 31)), kHeadBg);  // the page area is not head
  EXPECT_EQ(IconShown(0), kIcon0 + 0);  // no iconIndex: the tab's index
  EXPECT_EQ(IconShown(1), kIcon0 + 2);  // iconIndex 2
  EXPECT_EQ(IconShown(2), kIcon0 + 2);  // a plain page
  EXPECT_EQ(tab->GetPage2(2), nullptr);
}

// Hover plays ani_in and holds its last frame; leaving plays ani_out once,
// then the normal icon is back. Frames change every 50 ms (5 calls).
TEST_F(TabCtrl2Test, HeadIconAnimatesOnItemHoverAndLeave) {
  struct Step {
    int hover;  // tab to move to (-2: stay, -1: leave the control)
    int ticks;
    int phase0;
    int shown0;  // colour at tab 0's icon
  };
  const Step steps[] = {
      {0, 0, 1, kIn0},      {-2, 4, 1, kIn0},      {-2, 1, 1, kIn0 + 1}, {-2, 5, 1, kIn0 + 2},
      {-2, 5, 1, kIn0 + 3}, {-2, 100, 1, kIn0 + 3},  // holds the last frame
      {1, 0, 2, kOut0},     {-2, 5, 2, kOut0 + 1},   {-2, 5, 2, kOut0 + 2},
      {-2, 4, 2, kOut0 + 2}, {-2, 1, 0, kIcon0},      // played once: the icon again
      {-2, 100, 0, kIcon0},
      {0, 20, 1, kIn0 + 3}, {-1, 5, 2, kOut0 + 1},   // leaving the control leaves the tab
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    if (s.hover >= 0) HoverTab(s.hover);
    if (s.hover == -1) LeaveControl();
    host->Timeline().Tick(s.ticks);
    EXPECT_EQ(Page(0)->GetPhase(), s.phase0);
    EXPECT_EQ(IconShown(0), s.shown0);
  }
}

TEST_F(TabCtrl2Test, PagesWithoutTheSkinShowTheirIcon) {
  HoverTab(1);  // page 1 has no ani_in
  EXPECT_EQ(Page(1)->GetPhase(), 1);
  EXPECT_EQ(IconShown(1), kIcon0 + 2);
  host->Timeline().Tick(5);
  EXPECT_EQ(Page(1)->GetPhase(), 0);  // nothing to play: the phase ends
  HoverTab(2);                        // a plain page: nothing animates
  EXPECT_EQ(Page(1)->GetPhase(), 2);  // page 1 plays its ani_out
  EXPECT_EQ(IconShown(1), kOut0);
  EXPECT_EQ(IconShown(2), kIcon0 + 2);
  host->Timeline().Tick(50);
  EXPECT_EQ(Page(1)->GetPhase(), 0);
  EXPECT_EQ(IconShown(1), kIcon0 + 2);
}

TEST_F(TabCtrl2Test, HoverEventsStillReachOtherSubscribers) {
  std::vector<int> seen;
  tab->SubscribeEvent(ui::kEvtTabItemHover, [&](ui::EventArgs& e) {
    seen.push_back(static_cast<ui::EventTabItem&>(e).iItem);
    return true;
  });
  HoverTab(0);
  HoverTab(2);
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));
  EXPECT_EQ(Page(0)->GetPhase(), 2);
}

TEST_F(TabCtrl2Test, JoinsTheHostTimelineUntilDestroyed) {
  ui::STimeline& tl = host->Timeline();
  EXPECT_EQ(tab->AttachedTimeline(), &tl);
  EXPECT_TRUE(tl.IsRegistered(tab));
  HoverTab(0);
  delete tab;
  EXPECT_EQ(tl.Count(), 0);
  tl.Tick(10);
}

TEST_F(TabCtrl2Test, DestroyingTheHostWhileAnimatingIsSafe) {
  HoverTab(0);
  host->Timeline().Tick(7);
  host.reset();
  SUCCEED();
}

// Without a tab icon skin the heads have no icon, but an animating head still
// shows its frame at iconPos.
TEST_F(TabCtrl2Test, HeadAnimatesWithoutATabIconSkin) {
  host = MakeHost(R"(<soui size="300,200">
      <tabctrl2 name="tab" pos="0,0,-0,-0" tabWidth="60" tabHeight="30" iconPos="4,9">
        <page2 title="A" ani_in="in4"/>
      </tabctrl2>
    </soui>)");
  tab = host->FindChildByName<STabCtrl2>(QStringLiteral("tab"));
  ASSERT_NE(tab, nullptr);
  EXPECT_NE(IconShown(0), kIn0);
  HoverTab(0);
  host->Timeline().Tick(5);
  EXPECT_EQ(IconShown(0), kIn0 + 1);
}
