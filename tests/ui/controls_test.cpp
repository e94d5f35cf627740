/*
 * Tests the control layer against the main layout: commands flowing from a control to its
 * subscribers and then the host, keyed subscriptions, check and radio groups, edit and tab
 * notifications, posted messages, user data and hover state, and subclassed controls built by a
 * registered factory. Several tests drive the host's timeline, which calls registered frame
 * handlers. In manual mode they only run when a test calls Tick. In automatic mode a timer runs
 * them only while the window is shown, on screen, not covered and has at least one handler.
 */
#include "test_util.h"

#include "platform/ui/controls.h"
#include "platform/ui/edit.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/tabctrl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

using namespace kb::ui;

namespace {

// Each test gets a host built from the main layout with its timeline in manual mode, so frame
// handlers run only when a test calls Tick; tests of the real timer switch manual off themselves.
class ControlsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = std::make_unique<SHostWnd>(QStringLiteral("LAYOUT:XML_MAINWND"));
    // A fatal failure in SetUp makes gtest skip the test body, so the tests use host without
    // checking it.
    ASSERT_TRUE(host->Create());
    host->Timeline().SetManual(true);
  }
  void TearDown() override {
    // The host and its controls are destroyed before the base fixture's teardown runs.
    host.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<SHostWnd> host;
};

}  // namespace

// The first click reaches only the host's name mapping; the subscriber that returns true then
// hides the second click from the host; after unsubscribing, the third reaches the host again. The
// radio's id 65622 lies between the range bounds, so the range mapping records it, while
// btn_close, which has no id, never matches the range.
TEST_F(ControlsTest, CommandsReachSubscribersThenHost) {
  std::vector<QString> seen;
  auto* btn = host->FindChildByName<SButton>(QStringLiteral("btn_close"));
  ASSERT_NE(btn, nullptr);
  host->MapEvent(kEvtCmd, QStringLiteral("btn_close"), [&](EventArgs& e) {
    seen.push_back(QStringLiteral("host:") + e.nameFrom);
    return true;
  });
  host->MapEvent(kEvtCmd, 65614, 65661, [&](EventArgs& e) {
    seen.push_back(QStringLiteral("range:%1").arg(e.idFrom));
    return true;
  });
  btn->Click();
  // The returned token is what UnsubscribeEvent takes to remove exactly this handler.
  int token = btn->SubscribeEvent(kEvtCmd, [&](EventArgs&) {
    seen.push_back(QStringLiteral("sub"));
    return true;  // handled: the host does not see it
  });
  btn->Click();
  btn->UnsubscribeEvent(token);
  btn->Click();
  host->FindChildByID<SRadioBox>(65622)->Click();
  const std::vector<QString> expect = {QStringLiteral("host:btn_close"), QStringLiteral("sub"),
                                       QStringLiteral("host:btn_close"),
                                       QStringLiteral("range:65622")};
  EXPECT_EQ(seen, expect);
}

TEST_F(ControlsTest, KeyedSubscriptionReplacesEarlierOne) {
  auto* btn = host->FindChildByName<SButton>(QStringLiteral("btn_close"));
  int a = 0, b = 0;
  const int key = 0;
  // Both subscriptions pass the address of key, so the second replaces the first: a click counts b
  // to 1 and leaves a at 0.
  btn->SubscribeEvent(kEvtCmd, [&](EventArgs&) { return ++a, true; }, &key);
  btn->SubscribeEvent(kEvtCmd, [&](EventArgs&) { return ++b, true; }, &key);
  btn->Click();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
}

// Real mouse clicks toggle the checkbox and each raises one command, so two clicks give cmds 2.
// Radios form a group per parent: checking b clears a, but bar_color1 lives under another parent
// and leaves b alone. SetCheck(true) on bar_color2 clears bar_color1 too, so groups hold for
// checks set by code, not only for clicks.
TEST_F(ControlsTest, MouseClickCheckAndRadioGroups) {
  host->show();
  auto* chk = host->FindChildByName<SCheckBox>(QStringLiteral("chk_plain"));
  int cmds = 0;
  chk->SubscribeEvent(kEvtCmd, [&](EventArgs&) { return ++cmds, true; });
  // (2, 2) is a point just inside the control's top-left corner.
  QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(chk->IsChecked());
  QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_FALSE(chk->IsChecked());
  EXPECT_EQ(cmds, 2);
  chk->EnableWindow(false);
  // Click on a disabled control raises no command, so cmds stays 2.
  chk->Click();
  EXPECT_EQ(cmds, 2);  // disabled controls raise nothing

  auto* a = host->FindChildByName<SRadioBox>(QStringLiteral("radio_a"));
  auto* b = host->FindChildByName<SRadioBox>(QStringLiteral("radio_b"));
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(b->IsChecked());
  EXPECT_FALSE(a->IsChecked());
  // Radios in another parent are not affected.
  auto* c1 = host->FindChildByName<SRadioBox>(QStringLiteral("bar_color1"));
  c1->Click();
  EXPECT_TRUE(b->IsChecked());
  host->FindChildByName<SRadioBox>(QStringLiteral("bar_color2"))->SetCheck(true);
  EXPECT_FALSE(c1->IsChecked());
}

// Every change of the text raises a kEnChange notice, whether set by code or typed. The handler
// reads the sender's text, which is already updated. SetWindowText gives "20", the key '5' gives
// "205" and 'a' gives "205a". Disabling the control also disables its inner QLineEdit.
TEST_F(ControlsTest, EditReportsEveryTextChange) {
  auto* edit = host->FindChildByName<SEdit>(QStringLiteral("edit_macro_delay_time"));
  std::vector<QString> texts;
  edit->SubscribeEvent(kEvtRENotify, [&](EventArgs& e) {
    EXPECT_EQ(static_cast<EventRENotify&>(e).iNotify, kEnChange);
    texts.push_back(e.sender->GetWindowText());
    return true;
  });
  edit->SetWindowText(QStringLiteral("20"));
  host->show();
  edit->LineEdit()->setFocus();
  // The cursor moves to the end without selecting, so the typed keys append to "20" instead of
  // replacing it.
  edit->LineEdit()->end(false);
  QTest::keyClicks(edit->LineEdit(), QStringLiteral("5a"));
  const std::vector<QString> expect = {QStringLiteral("20"), QStringLiteral("205"),
                                       QStringLiteral("205a")};
  EXPECT_EQ(texts, expect);
  edit->EnableWindow(false);
  EXPECT_TRUE(edit->IsDisabled());
  EXPECT_FALSE(edit->LineEdit()->isEnabled());
}

// The tab starts on item 1, so SetCurSel(0) gives the single change {1, 0}. A repeat returns true
// without an event, index 2 of two items returns false, and SetCurSel(1, false) switches the page
// silently. Only the selected page is visible afterwards. Moving over items 0, 1 and 0 records
// hover 0, leave 0 (as -1), hover 1, leave 1 (as -2) and hover 0, and the click on item 0 keeps
// selection 0.
TEST_F(ControlsTest, TabSelectionHoverAndEvents) {
  auto* tab = host->FindChildByName<STabCtrl>(QStringLiteral("tab_macro_mode_selection"));
  std::vector<std::pair<int, int>> changes;
  std::vector<int> hovers;
  tab->SubscribeEvent(kEvtTabSelChanged, [&](EventArgs& e) {
    auto& t = static_cast<EventTabSelChanged&>(e);
    changes.emplace_back(t.uOldSel, t.uNewSel);
    return true;
  });
  tab->SubscribeEvent(kEvtTabItemHover, [&](EventArgs& e) {
    hovers.push_back(static_cast<EventTabItem&>(e).iItem);
    return true;
  });
  tab->SubscribeEvent(kEvtTabItemLeave, [&](EventArgs& e) {
    // A leave is stored as -1 - item, so it cannot collide with a hover: item 0 becomes -1 and
    // item 1 becomes -2.
    hovers.push_back(-1 - static_cast<EventTabItem&>(e).iItem);
    return true;
  });
  EXPECT_TRUE(tab->SetCurSel(0));
  EXPECT_TRUE(tab->SetCurSel(0));       // unchanged: no event
  EXPECT_FALSE(tab->SetCurSel(2));      // out of range
  EXPECT_TRUE(tab->SetCurSel(1, false));
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{1, 0}}));
  EXPECT_TRUE(tab->GetItem(1)->IsVisible());
  EXPECT_FALSE(tab->GetItem(0)->IsVisible());

  host->show();
  // The centre of each item's rectangle, in the tab's coordinates, is where the pointer goes.
  const QPoint head0 = tab->GetItemRect(0).center();
  const QPoint head1 = tab->GetItemRect(1).center();
  QTest::mouseMove(tab, head0);
  QTest::mouseMove(tab, head1);
  QTest::mouseMove(tab, head0);
  QTest::mouseClick(tab, Qt::LeftButton, {}, head0);
  EXPECT_EQ(tab->GetCurSel(), 0);
  EXPECT_EQ(hovers, (std::vector<int>{0, -1, 1, -2, 0}));
}

namespace {
// Counts its frames and unregisters itself from inside OnNextFrame at frame stopAt. Since ticks
// starts at 1 and only grows, the default of -1 never stops it.
struct Ticker : ITimelineHandler {
  STimeline* tl = nullptr;
  int ticks = 0;
  int stopAt = -1;
  void OnNextFrame() override {
    if (++ticks == stopAt) tl->Unregister(this);
  }
};
}  // namespace

TEST_F(ControlsTest, TimelineTicksByHandAndSurvivesUnregisterDuringTick) {
  STimeline& tl = host->Timeline();
  Ticker a, b;
  a.tl = b.tl = &tl;
  b.stopAt = 2;
  tl.Register(&a);
  // A second Register of the same handler is ignored, so the count is 2, not 3.
  tl.Register(&a);
  tl.Register(&b);
  EXPECT_EQ(tl.Count(), 2);
  // b leaves during its second frame, and a still gets all five frames, so removing a handler
  // mid-tick skips no other handler.
  tl.Tick(5);
  EXPECT_EQ(a.ticks, 5);
  EXPECT_EQ(b.ticks, 2);
  EXPECT_EQ(tl.Count(), 1);
  host->show();
  // Showing the host does not start the timer while the timeline is in manual mode.
  EXPECT_FALSE(tl.IsAutoRun());  // manual mode keeps the timer off
  tl.Unregister(&a);
  EXPECT_EQ(tl.Count(), 0);
}

// Without manual mode the timer runs only while the host is shown and a handler is registered. a
// leaves during its first frame, which stops the timer. After a registers again, hiding the host
// stops the timer and showing it starts it again.
TEST_F(ControlsTest, TimelineTimerRunsOnlyWhileSomeoneAnimates) {
  STimeline& tl = host->Timeline();
  tl.SetManual(false);
  host->show();
  Ticker a;
  a.tl = &tl;
  a.stopAt = 1;
  EXPECT_FALSE(tl.IsAutoRun());  // shown but idle: no wake-ups
  tl.Register(&a);
  EXPECT_TRUE(tl.IsAutoRun());
  tl.Tick();  // the handler leaves during its tick
  EXPECT_FALSE(tl.IsAutoRun());
  tl.Register(&a);
  host->hide();
  EXPECT_FALSE(tl.IsAutoRun());
  host->show();
  EXPECT_TRUE(tl.IsAutoRun());
  tl.Unregister(&a);
  EXPECT_FALSE(tl.IsAutoRun());
}

namespace {
// TickPace is the number of base ticks this handler lets pass between wake-ups; a pace of 4 gets
// four OnNextFrame calls per wake-up.
struct PacedTicker : ITimelineHandler {
  int pace = 1;
  int ticks = 0;
  void OnNextFrame() override { ++ticks; }
  int TickPace() const override { return pace; }
};
}  // namespace

// The wake interval follows the smallest pace among the handlers: slow alone gives 4 * kTickMs,
// adding fast (pace 1) gives kTickMs, and removing fast gives 4 * kTickMs again. Since each
// wake-up makes four calls to slow, its count moves in steps of four, so it ends at a multiple of
// 4 such as 8 or 12.
TEST_F(ControlsTest, TimelineWakesAsOftenAsItsMostDemandingHandlerNeedsWhileOnScreen) {
  STimeline& tl = host->Timeline();
  tl.SetManual(false);
  host->show();
  PacedTicker slow, fast;
  slow.pace = 4;
  tl.Register(&slow);
  EXPECT_EQ(tl.WakeIntervalMs(), 4 * STimeline::kTickMs);
  tl.Register(&fast);
  EXPECT_EQ(tl.WakeIntervalMs(), STimeline::kTickMs);
  tl.Unregister(&fast);
  EXPECT_EQ(tl.WakeIntervalMs(), 4 * STimeline::kTickMs);
  // Each wake-up calls once per tick that passed: every call stays 10 ms.
  QElapsedTimer guard;
  guard.start();
  while (slow.ticks < 8 && guard.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_GE(slow.ticks, 8);
  EXPECT_EQ(slow.ticks % 4, 0);
  // Nobody sees a window that is covered or minimised: no wake-ups.
  tl.SetOnScreen(false);
  EXPECT_FALSE(tl.IsAutoRun());
  tl.SetOnScreen(true);
  EXPECT_TRUE(tl.IsAutoRun());
  tl.Unregister(&slow);
  EXPECT_FALSE(tl.IsAutoRun());
}

// Only X11 tells of covered windows; the notices come through a descriptor.
#ifndef _WIN32
namespace {
// A window system's cover notices, written by the test into a pipe.
class PipeCover final : public kb::os::WindowCover {
 public:
  // The read end is non-blocking, so TakeCovered's loop ends once the pipe is empty instead of
  // waiting. O_CLOEXEC keeps both ends out of child processes.
  PipeCover() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeCover() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // 'c' covered, 'u' uncovered, 'x' the window system gone.
  void Say(char c) { [[maybe_unused]] const auto n = ::write(fds_[1], &c, 1); }
  // The read end, which becomes readable whenever Say writes a notice.
  int EventFd() const override { return fds_[0]; }
  // Drains every pending byte and reports only the latest covered or uncovered state. 'x' sets
  // lost_ without changing that state. Example: "cuc" gives true, "x" alone gives nullopt with
  // Lost true, and an empty pipe gives nullopt.
  std::optional<bool> TakeCovered() override {
    std::optional<bool> latest;
    char c;
    while (::read(fds_[0], &c, 1) == 1) {
      if (c == 'x') lost_ = true;
      else latest = c == 'c';
    }
    return latest;
  }
  bool Lost() const override { return lost_; }

 private:
  // Index 0 is the pipe's read end and index 1 its write end.
  int fds_[2];
  bool lost_ = false;
};
}  // namespace

// The cover watch factory is called with the window's native id when the host is first shown. It
// is not called again when the host is hidden and shown with the same native window, so watched
// keeps one entry. Covered stops the timer and uncovered restarts it. A lost window system while
// covered counts as uncovered, so the timer runs again.
TEST_F(ControlsTest, TimelineRestsWhileTheWindowSystemSaysTheWindowIsCovered) {
  STimeline& tl = host->Timeline();
  tl.SetManual(false);
  std::vector<std::uint64_t> watched;
  PipeCover* cover = nullptr;
  // The PipeCover is handed back to the host as a unique_ptr; cover keeps only a raw pointer so
  // the test can write notices into it.
  host->SetCoverWatch([&](std::uint64_t native) {
    watched.push_back(native);
    auto made = std::make_unique<PipeCover>();
    cover = made.get();
    return made;
  });
  host->show();
  ASSERT_EQ(watched.size(), 1u);
  EXPECT_EQ(watched[0], static_cast<std::uint64_t>(host->winId()));
  PacedTicker ticker;
  tl.Register(&ticker);
  EXPECT_TRUE(tl.IsAutoRun());
  // Notices arrive through the descriptor and are handled inside the event loop, so this pumps
  // events until IsCovered reaches the wanted state or 10 s pass.
  const auto settle = [&](bool covered) {
    QElapsedTimer guard;
    guard.start();
    while (tl.IsCovered() != covered && guard.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  };
  cover->Say('c');
  settle(true);
  EXPECT_FALSE(tl.IsAutoRun()) << "covered whole: no wake-ups";
  cover->Say('u');
  settle(false);
  EXPECT_TRUE(tl.IsAutoRun());
  // Shown again with the same native window: the same watch goes on.
  cover->Say('c');
  settle(true);
  host->hide();
  host->show();
  EXPECT_EQ(watched.size(), 1u);
  EXPECT_FALSE(tl.IsAutoRun()) << "still covered";
  // The window system goes away while the window is covered: the window is
  // taken as seen rather than left still for good.
  cover->Say('x');
  settle(false);
  EXPECT_TRUE(tl.IsAutoRun());
  tl.Unregister(&ticker);
  // Clears the factory before the fixture destroys the host.
  host->SetCoverWatch({});
}
#endif

// User data round-trips as an unsigned value, hence 42u. A direct enter event sets the standard
// state index to 1, and a leave sets it back to 0. Each raises exactly one hover or leave event.
TEST_F(ControlsTest, UserDataAndHoverState) {
  auto* btn = host->FindChildByName<SButton>(QStringLiteral("btn_close"));
  btn->SetUserData(42);
  EXPECT_EQ(btn->GetUserData(), 42u);
  int hover = 0, leave = 0;
  btn->SubscribeEvent(kEvtMouseHover, [&](EventArgs&) { return ++hover, true; });
  btn->SubscribeEvent(kEvtMouseLeave, [&](EventArgs&) { return ++leave, true; });
  host->show();
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(btn, &enter);
  EXPECT_EQ(btn->StandardStateIndex(), 1);
  QEvent leaveEv(QEvent::Leave);
  QApplication::sendEvent(btn, &leaveEv);
  EXPECT_EQ(btn->StandardStateIndex(), 0);
  EXPECT_EQ(hover, 1);
  EXPECT_EQ(leave, 1);
}

// PostMessage from another thread only queues the message, and HandleMessage runs once the UI
// thread processes events. The wparam arrives unchanged. Joining the thread first makes sure the
// post has happened before the empty check.
TEST_F(ControlsTest, PostedMessagesArriveOnTheUiThread) {
  struct Dlg : SHostWnd {
    std::vector<std::pair<std::uint32_t, MsgParam>> got;
    // Only kWmUser + 1 is taken here; every other message goes on to the base class's handling.
    bool HandleMessage(std::uint32_t m, MsgParam wp, MsgLParam lp, std::intptr_t& r) override {
      if (m == kWmUser + 1) {
        got.emplace_back(m, wp);
        return true;
      }
      return SHostWnd::HandleMessage(m, wp, lp, r);
    }
  } dlg;
  std::thread t([&] { dlg.PostMessage(kWmUser + 1, 0x70004, 1); });
  t.join();
  EXPECT_TRUE(dlg.got.empty());  // not before the loop runs
  QCoreApplication::processEvents();
  ASSERT_EQ(dlg.got.size(), 1u);
  EXPECT_EQ(dlg.got[0].second, 0x70004u);
}

namespace {
// An edit that wakes up when clicked while disabled, and raises a custom
// event on Enter, as extended controls do.
class SWakeEdit : public SEdit, public ITimelineHandler {
  // Gives the class the XML name wakeedit and SEdit as base, so the <wakeedit> tag builds it and a
  // lookup as SEdit finds it too.
  KB_UI_CLASS(SWakeEdit, SEdit, "wakeedit")
 public:
  // The custom event code, used both as the EventArgs kind and in the host's MapEvent.
  static constexpr int kEvtEnter = 10000500;
  ~SWakeEdit() override {
    // Removes the handler while the host still exists, so the timeline is left with no pointer to
    // a destroyed control.
    if (SHostWnd* h = GetHostWnd()) h->Timeline().Unregister(this);
  }
  // Registration happens at the end of creation from XML, which is why the timeline counts 1 right
  // after CreateFromXml.
  void OnInitFinished() override { GetHostWnd()->Timeline().Register(this); }
  void OnNextFrame() override { ++ticks; }
  int ticks = 0;

 protected:
  bool OnEditKeyDown(QKeyEvent& e) override {
    // Keys other than Return go on to normal editing; Return raises kEvtEnter with this control as
    // sender and is consumed.
    if (e.key() != Qt::Key_Return) return false;
    EventArgs ev(this, kEvtEnter);
    FireEvent(ev);
    return true;
  }
  bool OnEditMouse(QMouseEvent& e) override {
    // While enabled, mouse events get normal handling. While disabled, all of them are swallowed,
    // and a press enables the control.
    if (!IsDisabled()) return false;
    if (e.type() == QEvent::MouseButtonPress) EnableWindow(true);
    return true;
  }
};
}  // namespace

// Registers the subclass, builds it disabled from XML, and checks the whole path. A click enables
// it, typing "ab" and Return sends "ab" to the host's mapping, and Tick(3) gives three frames to
// its single registration.
TEST_F(UiTest, SubclassHooksCustomEventsAndTimeline) {
  app->Factories().Register<SWakeEdit>();
  auto host = std::make_unique<SHostWnd>();
  ASSERT_TRUE(host->CreateFromXml("<soui size='200,100'><wakeedit name='w' pos='0,0,@100,@24' enable='0'/></soui>"));
  host->Timeline().SetManual(true);
  auto* w = host->FindChildByName<SWakeEdit>(QStringLiteral("w"));
  ASSERT_NE(w, nullptr);
  EXPECT_NE(host->FindChildByName<SEdit>(QStringLiteral("w")), nullptr);
  std::vector<QString> enters;
  host->MapEvent(SWakeEdit::kEvtEnter, QStringLiteral("w"), [&](EventArgs& e) {
    enters.push_back(e.sender->GetWindowText());
    return true;
  });
  host->show();
  ASSERT_TRUE(w->IsDisabled());
  QTest::mouseClick(w->LineEdit(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_FALSE(w->IsDisabled());
  w->LineEdit()->setFocus();
  QTest::keyClicks(w->LineEdit(), QStringLiteral("ab"));
  QTest::keyClick(w->LineEdit(), Qt::Key_Return);
  EXPECT_EQ(enters, std::vector<QString>{QStringLiteral("ab")});
  host->Timeline().Tick(3);
  EXPECT_EQ(w->ticks, 3);
  EXPECT_EQ(host->Timeline().Count(), 1);
  host.reset();  // the control unregisters while the host still exists
}
