// The host window's own frame: frameless flags, dragging by the caption,
// hiding to the tray or minimising, and the title across language changes.
#include "test_util.h"

#include "platform/ui/host_wnd.h"
#include "platform/ui/skin.h"
#include "platform/ui/tray.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

using namespace kb::ui;

namespace {

constexpr char kLayout[] = R"(<soui title="Keyboard" size="400,300" trCtx="main">
  <root>
    <text name="title" pos="10,10,@120,@20" text="Keyboard"/>
    <button name="btn_close" pos="-40,8,@30,@24" text="x"/>
    <window name="panel" pos="10,120,-10,-10"/>
  </root>
</soui>)";

QByteArray Layout(const char* rootAttrs) {
  QByteArray xml(kLayout);
  xml.replace("<soui ", QByteArray("<soui ") + rootAttrs + " ");
  return xml;
}

// Sends a mouse event with the pointer at `global` to `w`, as the window
// system would; Qt hands a press the control ignores on to its parents.
void SendMouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, held,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

class FrameTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = std::make_unique<SHostWnd>();
    ASSERT_TRUE(host->CreateFromXml(Layout("")));
    host->show();
    host->move(100, 100);
    QApplication::processEvents();
  }
  void TearDown() override {
    host.reset();
    UiTest::TearDown();
  }
  // Presses at `at` (host coordinates) on the control there, moves by
  // `by` and releases.
  // Later events go to the control that got the press, wherever the pointer is.
  void Drag(QPoint at, QPoint by) {
    QWidget* target = host->childAt(at);
    if (!target) target = host.get();
    const QPoint start = host->mapToGlobal(at);
    SendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    SendMouse(target, QEvent::MouseMove, start + by / 2, Qt::NoButton, Qt::LeftButton);
    SendMouse(target, QEvent::MouseMove, start + by, Qt::NoButton, Qt::LeftButton);
    SendMouse(target, QEvent::MouseButtonRelease, start + by, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
  }
  std::unique_ptr<SHostWnd> host;
};

}  // namespace

TEST_F(FrameTest, FramelessUnlessTheLayoutSaysOtherwise) {
  struct Case {
    const char* attrs;
    bool frameless;
    QRect caption;  // at 400 x 300
  };
  for (const Case& c : {Case{"", true, QRect(0, 0, 400, 40)},
                        Case{"frameless=\"1\" caption=\"0,0,-0,56\"", true, QRect(0, 0, 400, 56)},
                        Case{"caption=\"0,0,-80,@30\"", true, QRect(0, 0, 320, 30)},
                        Case{"caption=\"0,0\"", true, QRect()},  // not a rectangle: no caption
                        Case{"frameless=\"0\"", false, QRect(0, 0, 400, 40)}}) {
    SCOPED_TRACE(c.attrs);
    SHostWnd wnd;
    ASSERT_TRUE(wnd.CreateFromXml(Layout(c.attrs)));
    EXPECT_EQ(wnd.IsFrameless(), c.frameless);
    EXPECT_EQ(wnd.windowFlags().testFlag(Qt::FramelessWindowHint), c.frameless);
    EXPECT_EQ(wnd.testAttribute(Qt::WA_TranslucentBackground), c.frameless);
    // Still a top-level window of its own: taskbar entry, minimise.
    EXPECT_EQ(wnd.windowType(), Qt::Window);
    EXPECT_EQ(wnd.GetCaptionRect(), c.caption);
  }
}

TEST_F(FrameTest, CornersOutsideTheSkinAreSeeThrough) {
  // A window skin with its corner pixels cut away, as a rounded one has.
  QImage round(20, 20, QImage::Format_ARGB32);
  round.fill(qRgb(0x20, 0x30, 0x40));
  for (QPoint corner : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 19), QPoint(19, 19)})
    round.setPixel(corner, 0);
  app->Skins().Add(std::make_unique<SSkin>(QStringLiteral("skin_round"), QPixmap::fromImage(round),
                                           1, false, QMargins(4, 4, 4, 4)));
  struct Case {
    const char* hostAttrs;
    const char* rootAttrs;
    bool cornerSeeThrough;
  };
  for (const Case& c : {Case{"", "", false},  // no skin: the host fills its background
                        Case{"", "skin=\"skin_round\"", true},
                        Case{"frameless=\"0\"", "skin=\"skin_round\"", false}}) {
    SCOPED_TRACE(std::string(c.hostAttrs) + " " + c.rootAttrs);
    QByteArray xml = Layout(c.hostAttrs);
    xml.replace("<root>", QByteArray("<root ") + c.rootAttrs + ">");
    SHostWnd wnd;
    ASSERT_TRUE(wnd.CreateFromXml(xml));
    wnd.show();
    const QImage img = wnd.grab().toImage();
    EXPECT_EQ(qAlpha(img.pixel(0, 0)) == 0, c.cornerSeeThrough);
    EXPECT_EQ(qAlpha(img.pixel(wnd.width() - 1, wnd.height() - 1)) == 0, c.cornerSeeThrough);
    EXPECT_EQ(qAlpha(img.pixel(200, 100)), 255);
  }
}

TEST_F(FrameTest, FramelessHostStillMinimises) {
  host->showMinimized();
  QApplication::processEvents();
  EXPECT_TRUE(host->isMinimized());
  EXPECT_TRUE(host->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

TEST_F(FrameTest, ModalDialogsAreFramelessToo) {
  SHostDialog dlg;
  ASSERT_TRUE(dlg.CreateFromXml(Layout("")));
  Qt::WindowFlags seen;
  bool translucent = false;
  QTimer::singleShot(0, [&] {
    seen = dlg.windowFlags();
    translucent = dlg.testAttribute(Qt::WA_TranslucentBackground);
    dlg.EndDialog(kIdOk);
  });
  EXPECT_EQ(dlg.DoModal(host.get()), kIdOk);
  EXPECT_TRUE(seen.testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(seen & Qt::WindowType_Mask, Qt::Dialog);
  // Owned windows are opaque: a translucent one reached the X11 screen with
  // every pixel transparent, an invisible modal dialog.
  EXPECT_FALSE(translucent);
}

TEST_F(FrameTest, DraggingTheCaptionAsksForTheSystemMove) {
  struct Case {
    const char* what;
    QPoint at;
    QPoint by;
    int moves;
  };
  for (const Case& c : {Case{"caption background", {200, 20}, {30, 12}, 1},
                        Case{"static text in the caption", {20, 15}, {-25, 40}, 1},
                        Case{"button in the caption", {375, 15}, {30, 12}, 0},
                        Case{"below the caption", {200, 80}, {30, 12}, 0},
                        Case{"panel below the caption", {200, 200}, {30, 12}, 0},
                        Case{"a shake, not a drag", {200, 20}, {1, 0}, 0}}) {
    SCOPED_TRACE(c.what);
    int moves = 0;
    host->SetSystemMove([&](QWindow* w) {
      EXPECT_EQ(w, host->windowHandle());
      ++moves;
      return true;  // the system moves the window from here on
    });
    const QPoint before = host->pos();
    Drag(c.at, c.by);
    EXPECT_EQ(moves, c.moves);
    EXPECT_EQ(host->pos(), before);  // never moved by hand while the system moves it
  }
}

TEST_F(FrameTest, ButtonInTheCaptionKeepsItsClick) {
  int moves = 0;
  host->SetSystemMove([&](QWindow*) { return ++moves, true; });
  int clicks = 0;
  host->FindChildByName(QStringLiteral("btn_close"))->SubscribeEvent(kEvtCmd, [&](EventArgs&) {
    return ++clicks, true;
  });
  Drag({375, 15}, {0, 0});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(moves, 0);
}

TEST_F(FrameTest, WithoutASystemMoveTheWindowFollowsThePointer) {
  int asked = 0;
  host->SetSystemMove([&](QWindow*) { return ++asked, false; });
  const QPoint before = host->pos();
  Drag({200, 20}, {30, 12});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(host->pos(), before + QPoint(30, 12));
  // After the release, moving with the button up drags nothing.
  SendMouse(host.get(), QEvent::MouseMove, host->mapToGlobal(QPoint(260, 60)), Qt::NoButton,
            Qt::NoButton);
  EXPECT_EQ(host->pos(), before + QPoint(30, 12));
}

TEST_F(FrameTest, OffscreenHasNoSystemMoveSoTheDefaultFollowsThePointer) {
  // Elsewhere (Windows) the default is the system's move, a loop of its own.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) GTEST_SKIP() << "not offscreen";
  const QPoint before = host->pos();
  Drag({200, 20}, {-20, 25});
  EXPECT_EQ(host->pos(), before + QPoint(-20, 25));
}

TEST_F(FrameTest, SystemFrameIsNeverDraggedByTheLayout) {
  SHostWnd framed;
  ASSERT_TRUE(framed.CreateFromXml(Layout("frameless=\"0\"")));
  int moves = 0;
  framed.SetSystemMove([&](QWindow*) { return ++moves, true; });
  framed.show();
  const QPoint before = framed.pos();
  const QPoint start = framed.mapToGlobal(QPoint(200, 20));
  SendMouse(&framed, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  SendMouse(&framed, QEvent::MouseMove, start + QPoint(40, 20), Qt::NoButton, Qt::LeftButton);
  SendMouse(&framed, QEvent::MouseButtonRelease, start + QPoint(40, 20), Qt::LeftButton,
            Qt::NoButton);
  EXPECT_EQ(moves, 0);
  EXPECT_EQ(framed.pos(), before);
}

// A tray icon that sits in a desktop tray, which offscreen has none of.
class DesktopTrayIcon : public SShellNotifyIcon {
 public:
  bool IsInDesktopTray() const override { return true; }
};

TEST_F(FrameTest, HidesToTheTrayOnlyWhenThereIsOne) {
  struct Case {
    const char* what;
    std::function<SShellNotifyIcon*()> tray;
    bool hidden;
  };
  for (const Case& c : {
           Case{"no tray control", [] { return static_cast<SShellNotifyIcon*>(nullptr); }, false},
           Case{"tray control, desktop without a tray",
                [&] {
                  auto* t = new SShellNotifyIcon;
                  host->AddChild(t);
                  t->OnInitFinished();
                  return t;
                },
                false},
           Case{"tray control in a desktop tray",
                [&] {
                  auto* t = new DesktopTrayIcon;
                  host->AddChild(t);
                  return t;
                },
                true},
       }) {
    SCOPED_TRACE(c.what);
    host->showNormal();
    QApplication::processEvents();
    SShellNotifyIcon* tray = c.tray();
    EXPECT_EQ(host->HideToTrayOrMinimise(tray), c.hidden);
    QApplication::processEvents();
    // Either out of sight with a way back through the tray, or minimised
    // and still in the taskbar.
    EXPECT_EQ(host->isVisible(), !c.hidden);
    EXPECT_EQ(host->isMinimized(), !c.hidden);
    if (tray) {
      tray->OnTrayClick(EventTrayNotify::kLeftClick);  // brings it back either way
      EXPECT_TRUE(host->isVisible());
      EXPECT_FALSE(host->isMinimized());
      host->DestroyChild(tray);
    }
  }
}

TEST_F(FrameTest, TitleFollowsTheLanguage) {
  EXPECT_EQ(host->windowTitle(), QStringLiteral("Keyboard"));
  ASSERT_TRUE(app->LoadTranslator(QStringLiteral("lang_cn")));
  app->BroadcastLanguageChanged();
  EXPECT_EQ(host->windowTitle(), QStringLiteral("键盘"));
  EXPECT_EQ(host->GetTitleSource(), QStringLiteral("Keyboard"));

  ASSERT_TRUE(app->LoadTranslator(QStringLiteral("lang_en")));
  host->BroadcastLanguageChanged();
  EXPECT_EQ(host->windowTitle(), QStringLiteral("Keyboard"));

  // A title set by code follows too, unless it asked not to be translated.
  app->Translators().SetLanguage(QStringLiteral("cn"));
  host->SetTitle(QStringLiteral("More"));
  EXPECT_EQ(host->windowTitle(), QStringLiteral("更多"));
  host->SetTitle(QStringLiteral("More"), false);
  app->BroadcastLanguageChanged();
  EXPECT_EQ(host->windowTitle(), QStringLiteral("More"));
}
