// Menus, the message box, the tray icon and the file dialogs, answered from
// timers as a user would.
#include "test_util.h"

#include "platform/ui/file_dialog.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/tabctrl.h"
#include "platform/ui/tray.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kb::ui;

namespace {

// Records the command id of each kWmCommand, taken as the low 16 bits of wparam, and consumes the
// message. Every other message goes on to SHostWnd.
class RecordingHost : public SHostWnd {
 public:
  using SHostWnd::SHostWnd;
  std::vector<MsgParam> commands;
  bool HandleMessage(std::uint32_t m, MsgParam wp, MsgLParam lp, std::intptr_t& r) override {
    if (m == kWmCommand) {
      commands.push_back(wp & 0xFFFF);
      return true;
    }
    return SHostWnd::HandleMessage(m, wp, lp, r);
  }
};

// Runs `answer` on the popup once it is up (polled from a timer, since the
// popup's own loop is running then).
void AnswerLater(std::function<bool()> answer) {
  // Allocated without a parent so it outlives this call. It fires every 10 ms and deletes itself
  // once answer returns true, so a false answer, given while the popup is not up yet, simply
  // retries on the next tick.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    // deleteLater takes effect in a running event loop, which the popup's own loop or a later
    // processEvents provides.
    if (answer()) timer->deleteLater();
  });
  timer->start();
}

// Picks an entry in the active popup menu. Id 0 dismisses it with Escape, matched through the
// first action; any other id selects the action whose data equals it and presses Return. Returns
// false when no menu is up or no action matches, which makes AnswerLater try again.
bool ChooseMenuItem(int id) {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!menu) return false;
  for (QAction* a : menu->actions())
    if (a->data().toInt() == id || (id == 0 && a == menu->actions().front())) {
      if (id == 0) {
        QTest::keyClick(menu, Qt::Key_Escape);
      } else {
        menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
      }
      return true;
    }
  return false;
}

// Every test starts with a shown RecordingHost from the "lists" layout, so popups have a visible
// owner.
class PopupsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = std::make_unique<RecordingHost>(QStringLiteral("LAYOUT:lists"));
    ASSERT_TRUE(host->Create());
    host->show();
  }
  void TearDown() override {
    host.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<RecordingHost> host;
};

}  // namespace

TEST_F(PopupsTest, MenuChoiceArrivesAsCommand) {
  // With the translator loaded, the menu texts are translated; the separator has empty text.
  ASSERT_TRUE(app->LoadTranslator(QStringLiteral("lang_cn")));
  SMenu menu;
  ASSERT_TRUE(menu.LoadMenu(QStringLiteral("SMENU:menu_tray")));
  QStringList texts;
  for (QAction* a : menu.GetQMenu()->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{QStringLiteral("更多"), QString(), QStringLiteral("Sub"),
                                QStringLiteral("关闭")}));
  AnswerLater([] { return ChooseMenuItem(6); });
  // TrackPopupMenu returns the chosen id and also posts it to the host, so the command arrives
  // only once events are processed.
  EXPECT_EQ(menu.TrackPopupMenu(0, host->mapToGlobal(QPoint(10, 10)), host.get()), 6);
  EXPECT_TRUE(host->commands.empty());  // posted, not sent
  QCoreApplication::processEvents();
  EXPECT_EQ(host->commands, std::vector<MsgParam>{6});

  AnswerLater([] { return ChooseMenuItem(0); });  // dismissed
  // A dismissed menu returns 0 and posts nothing, which is why the commands stay {6} below.
  EXPECT_EQ(menu.TrackPopupMenu(0, QPoint(0, 0), host.get()), 0);
  SMenu more;
  ASSERT_TRUE(more.LoadMenu(QStringLiteral("smenuex:menu_more")));
  AnswerLater([] { return ChooseMenuItem(1); });
  // With kTpmReturnCmd the id is only returned, not posted, so commands still hold just the
  // earlier 6.
  EXPECT_EQ(more.TrackPopupMenu(kTpmReturnCmd, QPoint(0, 0), host.get(), 150), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(host->commands, std::vector<MsgParam>{6});
  // Loading an unknown menu name fails.
  EXPECT_FALSE(SMenu().LoadMenu(QStringLiteral("SMENU:absent")));
}

namespace {
// One message box case: the style flags, the name of the button to press ("close" closes the
// window instead), the expected return value and the number of buttons the shown page must have.
struct BoxCase {
  unsigned type;
  const char* press;
  int expect;
  int visibleButtons;
};
}  // namespace

TEST_F(PopupsTest, MessageBoxAnswers) {
  static constexpr BoxCase kCases[] = {
      {kMbOkCancel | kMbIconWarning, "button1st", kIdOk, 2},
      {kMbOkCancel, "button2nd", kIdCancel, 2},
      {kMbOk, "button1st", kIdOk, 1},
      {kMbYesNoCancel | kMbIconQuestion, "button2nd", kIdNo, 3},
      {kMbYesNo, "close", kIdCancel, 2},
  };
  for (const BoxCase& c : kCases) {
    QString seenText;
    int seenButtons = -1;
    // Waits until the dialog's modal loop is running. It then records the message text and counts
    // the visible buttons on the current page of btnSwitch before answering.
    AnswerLater([&] {
      auto* dlg = dynamic_cast<SHostDialog*>(QApplication::activeModalWidget());
      if (!dlg || !dlg->IsModalRunning()) return false;
      seenText = dlg->FindChildByName(QStringLiteral("msgtext"))->GetWindowText();
      auto* sw = dlg->FindChildByName<STabCtrl>(QStringLiteral("btnSwitch"));
      SWindow* page = sw->GetItem(sw->GetCurSel());
      seenButtons = 0;
      for (SWindow* b : page->GetChildren()) seenButtons += b->IsVisible() ? 1 : 0;
      // Closing a yes/no box without pressing a button returns kIdCancel, as the last case
      // expects.
      if (QString::fromLatin1(c.press) == QLatin1String("close")) dlg->close();
      else page->FindChildByName(QString::fromLatin1(c.press))->Click();
      return true;
    });
    EXPECT_EQ(SMessageBox(host.get(), QStringLiteral("Sure?"), QStringLiteral("Warning"), c.type),
              c.expect);
    EXPECT_EQ(seenText, QStringLiteral("Sure?"));
    EXPECT_EQ(seenButtons, c.visibleButtons);
  }
}

// Offscreen there is no system tray, so notices fall back to a label in the host window, and tray
// clicks are simulated through OnTrayClick.
TEST_F(PopupsTest, TrayWithoutDesktopTrayShowsNoticeInWindow) {
  auto* tray = host->FindChildByID<SShellNotifyIcon>(110);
  ASSERT_NE(tray, nullptr);
  EXPECT_FALSE(tray->HasTray());  // offscreen has no tray
  EXPECT_TRUE(tray->ShowNotice(QStringLiteral("Failed to open USB")));
  EXPECT_EQ(host->GetNoticeText(), QStringLiteral("Failed to open USB"));
  EXPECT_TRUE(host->IsNoticeVisible());
  // Whole, inside the window, every wrapped line shown (it was cut off).
  const QString long_text = QStringLiteral("Failed to start the upgrade exe. ").repeated(8);
  // Eight copies of the sentence must wrap inside the window. The label must be at least its
  // height-for-width and taller than two font lines.
  tray->ShowNotice(long_text);
  auto* notice = host->findChild<QLabel*>(QStringLiteral("kbui_notice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(host->rect().contains(notice->geometry())) << notice->geometry().height();
  EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
  EXPECT_GT(notice->height(), 2 * notice->fontMetrics().height()) << "wrapped over several lines";

  // A left click toggles the host, hiding it and then showing it again.
  tray->OnTrayClick(EventTrayNotify::kLeftClick);
  EXPECT_FALSE(host->isVisible());
  tray->OnTrayClick(EventTrayNotify::kLeftClick);
  EXPECT_TRUE(host->isVisible());
  AnswerLater([] { return ChooseMenuItem(1); });
  // A right click pops up the tray menu. It is answered with id 1, which arrives as a posted
  // command.
  tray->OnTrayClick(EventTrayNotify::kRightClick);
  QCoreApplication::processEvents();
  EXPECT_EQ(host->commands, std::vector<MsgParam>{1});
  int handled = 0;
  // The comma expression counts the call and returns true, marking the notify as handled.
  tray->SubscribeEvent(kEvtTrayNotify, [&](EventArgs&) { return ++handled, true; });
  tray->OnTrayClick(EventTrayNotify::kLeftClick);  // taken by the subscriber
  EXPECT_TRUE(host->isVisible());
  EXPECT_EQ(handled, 1);
}

// The filter text is the name followed by the patterns in brackets. A trailing semicolon is
// dropped, "*.png; *.jpg" becomes "*.png *.jpg", and empty input gives "* (*)".
TEST(FileDialog, FilterText) {
  EXPECT_EQ(MakeFileFilter(QStringLiteral("mcr文件(mcr)"), QStringLiteral("*.mcr;")),
            QStringLiteral("mcr文件(mcr) (*.mcr)"));
  EXPECT_EQ(MakeFileFilter(QStringLiteral("Images"), QStringLiteral("*.png; *.jpg")),
            QStringLiteral("Images (*.png *.jpg)"));
  EXPECT_EQ(MakeFileFilter(QString(), QString()), QStringLiteral("* (*)"));
}

TEST_F(PopupsTest, FileDialogsTypedNameAndCancel) {
#if defined(__SANITIZE_THREAD__)
  // Qt's file dialog lists folders on a worker thread of Qt's own, whose
  // uninstrumented synchronisation the thread sanitizer reports as races.
  GTEST_SKIP() << "Qt's file system model thread is not instrumented";
#endif
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString existing = dir.filePath(QStringLiteral("a.mcr"));
  QFile f(existing);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // Builds an answer for AnswerLater. An empty name rejects the dialog; any other name is typed
  // into Qt's fileNameEdit and confirmed with Return.
  auto typeName = [](const QString& name) {
    return [name] {
      auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dlg) return false;
      auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!edit) return false;
      if (name.isEmpty()) {
        dlg->reject();
      } else {
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
      }
      return true;
    };
  };
  FileDialogOptions opt{QStringLiteral("Import"), QStringLiteral("mcr文件(mcr)"),
                        QStringLiteral("*.mcr;"), dir.path(), {}};
  AnswerLater(typeName(existing));
  // Typing the full path of an existing file returns that path, and rejecting the dialog returns
  // nullopt.
  EXPECT_EQ(GetOpenFileName(host.get(), opt), std::optional<QString>(existing));
  AnswerLater(typeName(QString()));
  EXPECT_EQ(GetOpenFileName(host.get(), opt), std::nullopt);
  opt.defaultSuffix = QStringLiteral("mcr");
  AnswerLater(typeName(dir.filePath(QStringLiteral("new"))));
  // With defaultSuffix set, a name typed without a suffix comes back as new.mcr.
  EXPECT_EQ(GetSaveFileName(host.get(), opt), std::optional<QString>(dir.filePath(QStringLiteral("new.mcr"))));
}
