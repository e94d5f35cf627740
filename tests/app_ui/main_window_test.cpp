// The main window driven through the UI layer against the simulated
// keyboard: what goes over the wire and what the window shows.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <sstream>
#include <thread>

#include "app/ui/close_question.h"
#include "app/ui/demo_session.h"
#include "app/ui/single_instance.h"
#include "keys/ui/coord_button_image.h"
#include "macros/ui/save_notice.h"
#include "platform/ui/app.h"
#include "platform/ui/combobox.h"
#include "platform/ui/tray.h"
#include "window_fixture.h"

namespace kb::app::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Command lines in the form TakeCommands returns them; the tests only compare against these
// strings.
const std::string kSelect1 = "07 FC 01 00 00 00 00 00";
const std::string kSelect2 = "07 FC 02 00 00 00 00 00";
const std::string kSelect3 = "07 FC 03 00 00 00 00 00";
const std::string kReadTables = "07 FB 01 00 00 00 00 00";
const std::string kFactoryReset = "07 F0 AA 00 00 00 00 00";

// Read once from the test data when the program starts. The record file holds the three keys that
// the label test lists: 0x04, 0x2C and 0xE0.
const std::string kRecords = kb::test::ReadBytes(kb::test::TestDataDir() / "keys" / "record.xml");
const std::string kMacros = kb::test::ReadBytes(kb::test::TestDataDir() / "macros" / "macro.xml");

// Lighting commands belong to the lighting editor; these tests look at the
// rest of the traffic.
std::vector<std::string> WithoutLighting(std::vector<std::string> commands) {
  // rfind with position 0 only matches at the start, so this is a prefix test.
  std::erase_if(commands, [](const std::string& c) { return c.rfind("07 F7", 0) == 0; });
  return commands;
}

// --- Start ---------------------------------------------------------------

struct StartCase {
  // `reports` are the lines collected in reports_, in order; `commands` is the traffic
  // TakeCommands returns after start.
  const char* name;
  bool plugged;
  const char* status;
  std::vector<QString> reports;
  std::vector<std::string> commands;
};

// Makes gtest print the case's name instead of its bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartTest : public WindowTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, ConnectsMarksAndStartsTheMonitor) {
  const StartCase& c = GetParam();
  WriteFile("record.xml", kRecords);
  Start(c.plugged);
  EXPECT_EQ(window_->StatusText(), QString::fromLatin1(c.status));
  EXPECT_EQ(reports_, c.reports);
  EXPECT_EQ(TakeCommands(), c.commands);
  // The filter driver is a separate device: its monitor starts either way,
  // with the table of the recorded keys.
  EXPECT_TRUE(machine_->FilterDriver().WaitForPendingWait(std::chrono::seconds(10)));
  // The three keys of the test's record.xml, in the form the filter driver reports them.
  EXPECT_EQ(machine_->FilterDriver().BoundKeys(), (std::vector<KeyCode>{0x70004, 0x7002C, 0x700E0}));
  EXPECT_EQ(window_->CurrentProfile(), 0);
  EXPECT_TRUE(window_->isVisible());
}

// Without a keyboard, start shows a balloon before the status line and sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, StartTest,
    ::testing::Values(StartCase{"Plugged", true, "Connected", {"status: Connected"}, {kSelect1, kReadTables}},
                      StartCase{"Absent",
                                false,
                                "Disconnected",
                                {"balloon: Failed to open USB", "status: Disconnected"},
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, KeysAreMarkedAndLabelledFromTheRecordsAtStart) {
  WriteFile("record.xml", kRecords);
  Start();
  CoordButtonImage* picture = window_->Picture();
  ASSERT_NE(picture, nullptr);
  struct Label {
    std::int32_t key;
    const char* label;
  };
  static const Label kLabels[] = {
      {0x04, "A : Group 0"}, {0x2C, "Space : B"}, {0xE0, "Left Control : 组合 <&> \"x\" 'y'"}, {0x05, ""}};
  for (const Label& l : kLabels) {
    SCOPED_TRACE(l.key);
    const auto key = picture->GetKey(l.key);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->label, l.label);
    // Recorded keys are marked; so are the keys the keyboard's tables list.
    EXPECT_EQ(key->marked, *l.label != '\0');
  }
  // Esc has no record, so it is marked only because of the keyboard's table.
  EXPECT_TRUE(picture->GetKey(0x29)->marked);  // Esc, from the simulated keyboard's first table
}

// --- Device changes --------------------------------------------------------

struct ChangeStep {
  // Each step starts from the state the previous one left, so their order matters.
  enum Action { kUnplug, kPlug, kOtherDevice } action;
  const char* status;
  std::vector<std::string> commands;
};

// A foreign device neither connects nor disconnects anything. While the keyboard is connected,
// however, its arrival makes the window check the keyboard again, which resends the select and the
// table read.
TEST_F(WindowTest, DeviceChangesCheckTheKeyboardWithoutRestart) {
  static const ChangeStep kSteps[] = {
      {ChangeStep::kUnplug, "Disconnected", {}},
      {ChangeStep::kOtherDevice, "Disconnected", {}},
      {ChangeStep::kPlug, "Connected", {kSelect1, kReadTables}},
      {ChangeStep::kOtherDevice, "Connected", {kSelect1, kReadTables}},
      {ChangeStep::kUnplug, "Disconnected", {}},
      {ChangeStep::kPlug, "Connected", {kSelect1, kReadTables}},
  };
  Start();
  // Clearing the wire and the reports leaves only what each device change causes.
  TakeWire();
  reports_.clear();
  int step = 0;
  for (const ChangeStep& s : kSteps) {
    SCOPED_TRACE(step++);
    switch (s.action) {
      case ChangeStep::kUnplug: machine_->UnplugKeyboard(); break;
      case ChangeStep::kPlug: machine_->PlugKeyboard(); break;
      case ChangeStep::kOtherDevice: machine_->PlugOtherDevice(); break;
    }
    // Device notifications are posted to the window, so they take effect only once events are
    // processed.
    Settle();
    EXPECT_EQ(window_->StatusText(), QString::fromLatin1(s.status));
    EXPECT_EQ(TakeCommands(), s.commands);
  }
  // Only a keyboard that is present but cannot be opened warns; removal never does.
  for (const QString& r : reports_) EXPECT_FALSE(r.startsWith(QLatin1String("balloon"))) << r.toStdString();
}

// The window's notice covers the status line; neither the status changing
// under it nor the window hidden and shown again (as the start shows a
// window that already says something) brings the status line's dot over it.
TEST_F(WindowTest, ANoticeStaysOverTheStatusDot) {
  // A duration of 0 is what this test uses for a notice that stays.
  Start();
  window_->ShowNotice(QStringLiteral("a lasting notice"), 0);
  machine_->UnplugKeyboard();
  Settle();
  window_->hide();
  window_->show();
  Settle();
  const auto* dot = window_->findChild<QWidget*>(QStringLiteral("status_dot"));
  const auto* notice = window_->findChild<QWidget*>(QStringLiteral("kbui_notice"));
  ASSERT_NE(dot, nullptr);
  ASSERT_NE(notice, nullptr);
  ASSERT_TRUE(notice->geometry().contains(dot->geometry())) << "the notice covers the dot here";
  const QImage shown = window_->grab().toImage();
  // The grab checks what is painted, not only the geometry: the pixel at the dot's centre must
  // have this colour.
  EXPECT_EQ(shown.pixelColor(dot->geometry().center()), QColor(0xff, 0xe9, 0xa8));
}

// The picture shows what is in effect: software assignments stay marked
// through a profile switch and a replug, and a lighting change made while
// the keyboard was away reaches it when it is back.
TEST_F(WindowTest, PictureKeepsShowingWhatIsInEffect) {
  WriteFile("record.xml", kRecords);
  Start();
  CoordButtonImage* picture = window_->Picture();
  // The three recorded keys in a fixed order: A, Space and Left Control.
  auto marked = [&] {
    return std::vector<bool>{picture->GetKey(0x04)->marked, picture->GetKey(0x2C)->marked,
                             picture->GetKey(0xE0)->marked};
  };
  const std::vector<bool> all{true, true, true};
  ASSERT_EQ(marked(), all);
  window_->FindChildByName<ui::SComboBox>(QStringLiteral("cmb_profile"))->ComboBox()->setCurrentIndex(1);
  EXPECT_EQ(marked(), all) << "after a profile switch";
  machine_->UnplugKeyboard();
  Settle();
  TakeWire();
  window_->FindChildByID(65597)->Click();  // a colour of the lighting
  EXPECT_THAT(TakeCommands(), IsEmpty()) << "nothing to send it to";
  machine_->PlugKeyboard();
  Settle();
  // Taken after the replug, so it holds the reconnection traffic with the pending lighting change
  // at its end.
  const std::vector<std::string> commands = TakeCommands();
  EXPECT_EQ(marked(), all) << "after a replug";
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().substr(0, 5), "07 F7") << "the change made while unplugged is sent";
  machine_->UnplugKeyboard();
  Settle();
  machine_->PlugKeyboard();
  Settle();
  // kSelect2 because profile index 1 is still current. There is no lighting command, so the change
  // made while unplugged was sent only once.
  EXPECT_EQ(TakeCommands(), (std::vector<std::string>{kSelect2, kReadTables})) << "sent once only";
}

TEST_F(WindowTest, DeviceChangeFromAnotherThreadIsHandledOnTheWindowThread) {
  Start();
  // join ensures the unplug call has returned before the status is checked, which shows the change
  // was queued rather than handled on the calling thread.
  std::thread notifier([this] { machine_->UnplugKeyboard(); });
  notifier.join();
  EXPECT_EQ(window_->StatusText(), QStringLiteral("Connected"));  // not yet: it was posted
  Settle();
  EXPECT_EQ(window_->StatusText(), QStringLiteral("Disconnected"));
}

// --- Profiles ----------------------------------------------------------------

TEST_F(WindowTest, ProfileSwitchSelectsAndReadsUpToTheThirdProfileOnly) {
  // Indices 3 and 4 are the two items added below, which are beyond the keyboard's profiles.
  // CurrentProfile follows every selection, but only 0 to 2 send anything. The keyboard therefore
  // ends on profile 0: the last command it received selected profile 1, for index 0, and the
  // selection of 4 sent nothing.
  struct Case {
    int selection;
    std::vector<std::string> commands;
  };
  static const Case kCases[] = {
      {1, {kSelect2, kReadTables}}, {2, {kSelect3, kReadTables}}, {3, {}}, {0, {kSelect1, kReadTables}}, {4, {}},
  };
  Start();
  auto* profiles = window_->FindChildByName<ui::SComboBox>(QStringLiteral("cmb_profile"));
  ASSERT_NE(profiles, nullptr);
  // Positions above the keyboard's three profiles, as a layout might offer.
  profiles->InsertItem(-1, QStringLiteral("Profile 4"));
  profiles->InsertItem(-1, QStringLiteral("Profile 5"));
  TakeWire();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.selection);
    profiles->ComboBox()->setCurrentIndex(c.selection);  // as the user picks it
    EXPECT_EQ(window_->CurrentProfile(), c.selection);
    EXPECT_EQ(TakeCommands(), c.commands);
  }
  EXPECT_EQ(machine_->Machine().Keyboard().CurrentProfile(), 0);
}

// --- What the user must hear of -------------------------------------------------

TEST_F(WindowTest, StartSaysWhichDataFilesItCouldNotRead) {
  // Both files are truncated. Problems lists record.xml first and config.xml second, and the
  // record problem names the copy kept as record.xml.unreadable.
  WriteFile("record.xml", "<record code=");  // broken
  WriteFile("config.xml", "<local");
  Start();
  const QStringList problems = host_->Problems();
  ASSERT_EQ(problems.size(), 2) << problems.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(problems[0].startsWith(QStringLiteral("record.xml could not be read"))) << problems[0].toStdString();
  EXPECT_TRUE(problems[0].contains(QStringLiteral("record.xml.unreadable")));
  EXPECT_TRUE(problems[1].contains(QStringLiteral("config.xml"))) << problems[1].toStdString();
  Stop();
  WriteFile("config.xml", kConfigXml);
  // Removing record.xml shows that a missing data file is not reported as a problem.
  std::filesystem::remove(dir_ / "record.xml");
  Start();
  EXPECT_TRUE(host_->Problems().isEmpty());
}

TEST_F(WindowTest, ASaveThatFailsIsSaidOnceInTheWindow) {
  // The told-once state is kept across the whole process, so it is cleared first, so that an
  // earlier test does not silence this notice, and again at the end, so that this test does not
  // silence a later one.
  macros::ForgetToldSaveFailures();
  WriteFile("record.xml", kRecords);
  Start();
  // A folder where nothing can be written.
  records_.Load(dir_ / "gone" / "record.xml");
  // Confirming the restore question makes the restore go ahead, and the restore then saves.
  AnswerLater([] { return PressMessageBoxButton("button1st"); });
  Find("btn_restore_factory")->Click();
  const QString notice = window_->GetNoticeText();
  EXPECT_TRUE(notice.contains(QStringLiteral("could not be saved"))) << notice.toStdString();
  EXPECT_TRUE(notice.contains(QStringLiteral("gone"))) << notice.toStdString();
  EXPECT_TRUE(window_->IsNoticeVisible());
  EXPECT_EQ(notice.count(QStringLiteral("could not be saved")), 1) << "once per file";
  macros::ForgetToldSaveFailures();
}

// --- Factory restore -------------------------------------------------------------

struct RestoreCase {
  // `restored` tells whether the answer lets the restore go ahead; `key` is only used when
  // `button` is null.
  const char* name;
  const char* button;  // pressed; none: `key` typed into the box
  bool restored;
  Qt::Key key = Qt::Key_unknown;
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreTest : public WindowTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, AsksFirstAndRestoresInOrder) {
  const RestoreCase& c = GetParam();
  WriteFile("record.xml", kRecords);
  WriteFile("macro.xml", kMacros);
  Start();
  auto* profiles = window_->FindChildByName<ui::SComboBox>(QStringLiteral("cmb_profile"));
  ASSERT_NE(profiles, nullptr);
  // Starting on profile index 1 lets a cancelled restore be seen keeping it and a confirmed one be
  // seen going back to 0.
  profiles->ComboBox()->setCurrentIndex(1);
  TakeWire();
  const std::string records_before = ReadFile("record.xml");
  const std::string macros_before = ReadFile("macro.xml");

  QString question, focused;
  bool text_fits = false;
  AnswerLater([&] {
    // The whole text shows, wrapped (it once ran off the box's edge).
    if (auto* box = dynamic_cast<ui::SHostDialog*>(QApplication::activeModalWidget())) {
      ui::SWindow* text = box->FindChildByName(QStringLiteral("msgtext"));
      // A rectangle at the label's width and practically unlimited height gives the height the
      // wrapped text needs. The text fits when that height and width are within the label's own.
      const QRect needed = QFontMetrics(text->font()).boundingRect(QRect(0, 0, text->width(), 100000),
                                                                   Qt::TextWordWrap, text->GetWindowText());
      text_fits = needed.height() <= text->height() && needed.width() <= text->width();
    }
    if (c.button) return PressMessageBoxButton(c.button, &question);
    auto* box = dynamic_cast<ui::SHostDialog*>(QApplication::activeModalWidget());
    // Returns false while no running box is found, so the answer is not given too early.
    if (!box || !box->IsModalRunning()) return false;
    question = box->FindChildByName(QStringLiteral("msgtext"))->GetWindowText();
    auto* focus = dynamic_cast<ui::SWindow*>(box->focusWidget());
    focused = focus ? focus->GetName() : QString();
    // The key goes to the focused button. Return with Cancel focused must therefore cancel, which
    // the EnterAlone case checks.
    QTest::keyClick(focus ? static_cast<QWidget*>(focus) : box, c.key);
    return true;
  });
  Find("btn_restore_factory")->Click();
  // It says what goes, and where the copies stay.
  EXPECT_TRUE(question.contains(QStringLiteral("every key assignment and every macro group is erased"))) << question.toStdString();
  EXPECT_TRUE(question.contains(QString::fromStdString(dir_.path().string()))) << question.toStdString();
  EXPECT_TRUE(text_fits);
  if (!c.button) {
    EXPECT_EQ(focused, QStringLiteral("button2nd")) << "Cancel has the focus";
  }

  const std::vector<std::string> wire = TakeWire();
  std::vector<std::string> commands;
  // Only "set " lines are commands; pauses and gate lines are left out.
  for (const std::string& line : wire)
    if (line.rfind("set ", 0) == 0) commands.push_back(line.substr(4));
  CoordButtonImage* picture = window_->Picture();
  // A cancelled restore leaves the wire, the files, the profile, the records, the labels and the
  // filter driver's keys as they were, and makes no before-restore copies.
  if (!c.restored) {
    EXPECT_THAT(wire, IsEmpty());
    EXPECT_EQ(window_->CurrentProfile(), 1);
    EXPECT_EQ(profiles->GetCurSel(), 1);
    EXPECT_EQ(records_.Count(), 3u);
    EXPECT_EQ(ReadFile("record.xml"), records_before);
    EXPECT_EQ(ReadFile("macro.xml"), macros_before);
    EXPECT_EQ(picture->GetKey(0x04)->label, "A : Group 0");
    EXPECT_EQ(machine_->FilterDriver().BoundKeys().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "record.xml.before-restore"));
    return;
  }
  // Before anything is erased, both files are copied with the suffix ".before-restore".
  EXPECT_EQ(ReadFile("record.xml.before-restore"), records_before);
  EXPECT_EQ(ReadFile("macro.xml.before-restore"), macros_before);
  // The reset after a pause, profile 1 with a table read, and after the
  // keyboard settled the tables once more.
  ASSERT_GE(wire.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(wire.begin(), wire.begin() + 3),
              ElementsAre("pause 50 ms", "gate HidDevice", "set " + kFactoryReset));
  // With lighting filtered out: the reset, then profile 1 with a table read, then one more table
  // read.
  EXPECT_EQ(WithoutLighting(commands), (std::vector<std::string>{kFactoryReset, kSelect1, kReadTables, kReadTables}));
  const auto settle = std::find(wire.begin(), wire.end(), "pause 800 ms");
  ASSERT_NE(settle, wire.end());
  // Exactly one table read comes after the 800 ms pause.
  EXPECT_EQ(std::count(settle, wire.end(), "set " + kReadTables), 1);
  EXPECT_EQ(window_->CurrentProfile(), 0);
  EXPECT_EQ(profiles->GetCurSel(), 0);
  EXPECT_EQ(machine_->Machine().Keyboard().CurrentProfile(), 0);
  EXPECT_EQ(picture->GetKey(0x04)->label, "");
  EXPECT_EQ(records_.Count(), 0u);
  KeyRecordStore reread;
  // Reading the file back shows the empty store was saved, not only cleared in memory.
  ASSERT_TRUE(reread.Load(dir_ / "record.xml"));
  EXPECT_EQ(reread.Count(), 0u);
  MacroLibrary initial;
  EXPECT_EQ(ReadFile("macro.xml"), initial.ToText());
  EXPECT_THAT(machine_->FilterDriver().BoundKeys(), IsEmpty());
}

// Escape and Return alone both count as a refusal, because Cancel has the focus.
INSTANTIATE_TEST_SUITE_P(Answers, RestoreTest,
                         ::testing::Values(RestoreCase{"Confirmed", "button1st", true},
                                           RestoreCase{"Cancelled", "button2nd", false},
                                           RestoreCase{"Escape", nullptr, false, Qt::Key_Escape},
                                           RestoreCase{"EnterAlone", nullptr, false, Qt::Key_Return}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Language -------------------------------------------------------------------

// The choice outlives the program, in the data folder (config.xml, the
// installer's, stays as it was).
TEST_F(WindowTest, TheLanguageChosenIsTheNextStartsLanguage) {
  // The chosen language is kept in a "language" file in the data folder. The jp link leads back to
  // en at the next start, as the next test's English texts after jp also show.
  WriteFile("record.xml", kRecords);
  const std::string config_before = ReadFile("config.xml");
  Start();
  EXPECT_EQ(host_->App().Translators().GetLanguage(), QStringLiteral("en"));
  Find("zh_cn")->Click();
  EXPECT_EQ(ReadFile("language"), "cn\n");
  Stop();
  Start();
  EXPECT_EQ(host_->App().Translators().GetLanguage(), QStringLiteral("cn"));
  EXPECT_EQ(ReadFile("config.xml"), config_before);
  Find("jp")->Click();
  Stop();
  Start();
  EXPECT_EQ(host_->App().Translators().GetLanguage(), QStringLiteral("en"));
}

TEST_F(WindowTest, LanguageSwitchRelabelsWithoutTouchingTheSettings) {
  struct Step {
    const char* link;
    const char* restore_button;
    const char* status;
    const char* profile;
  };
  // The steps go from Chinese to English and back, so switching works in both directions and more
  // than once.
  static const Step kSteps[] = {
      {"zh_cn", "恢复出厂设置", "已连接", "配置 1"},
      {"jp", "Restore factory settings", "Connected", "Profile 1"},
      {"zh_cn", "恢复出厂设置", "已连接", "配置 1"},
  };
  Start();
  TakeWire();
  const std::string settings = ReadFile("config.xml");
  auto* profiles = window_->FindChildByName<ui::SComboBox>(QStringLiteral("cmb_profile"));
  ASSERT_NE(profiles, nullptr);
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.link);
    Find(s.link)->Click();
    EXPECT_EQ(Find("btn_restore_factory")->GetWindowText(), QString::fromUtf8(s.restore_button));
    // The text of the child with this id is compared with each step's status column.
    EXPECT_EQ(window_->FindChildByID(65543)->GetWindowText(), QString::fromUtf8(s.status));
    EXPECT_EQ(profiles->ComboBox()->itemText(0), QString::fromUtf8(s.profile));
  }
  EXPECT_EQ(ReadFile("config.xml"), settings);
  // Relabelling sends nothing to the keyboard.
  EXPECT_TRUE(TakeCommands().empty());
}

// --- Frame, tray and menus ----------------------------------------------------------

TEST_F(WindowTest, TrayClickHidesAndShowsAndALaterStartFindsTheHiddenWindow) {
  Start();
  ui::SShellNotifyIcon* tray = window_->Tray();
  ASSERT_NE(tray, nullptr);
  tray->OnTrayClick(ui::EventTrayNotify::kLeftClick);
  EXPECT_FALSE(window_->isVisible());
  tray->OnTrayClick(ui::EventTrayNotify::kLeftClick);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->isMinimized());

  // A hidden window must be reachable through the instance name, as a later start would find it.
  tray->OnTrayClick(ui::EventTrayNotify::kLeftClick);
  ASSERT_FALSE(window_->isVisible());
  EXPECT_TRUE(ActivateMarkedWindow(host_->InstanceName()));
  EXPECT_TRUE(window_->isVisible());
}

// A modal dialog over the window, hidden with it (as a window manager's
// minimise of the pair does): the tray's click and its Show bring both back.
TEST_F(WindowTest, TrayBringsBackTheWindowAndTheDialogOverIt) {
  Start();
  // The same scenario runs once for the tray click and once for the Show command.
  for (const char* way : {"click", "Show"}) {
    SCOPED_TRACE(way);
    ui::SHostDialog dialog;
    ASSERT_TRUE(dialog.CreateFromXml("<hostdialog size=\"200,100\" />", window_.get()));
    bool minimised_alone = true;
    bool both_back = false;
    // A zero-delay timer runs the body inside DoModal's loop, once the dialog is modal. EndDialog
    // then lets DoModal return.
    QTimer::singleShot(0, &dialog, [&] {
      dialog.SendMessage(ui::kWmSysCommand, ui::kScMinimize);  // its own minimise button
      // The expectation below is that the dialog's own minimise neither minimises nor hides it.
      minimised_alone = dialog.isMinimized() || !dialog.isVisible();
      dialog.hide();
      window_->hide();
      if (std::string_view(way) == "click") window_->Tray()->OnTrayClick(ui::EventTrayNotify::kLeftClick);
      else window_->OnMenuCommand(kCmdShow);
      both_back = window_->isVisible() && dialog.isVisible() && !dialog.isMinimized();
      dialog.EndDialog(ui::kIdCancel);
    });
    dialog.DoModal(window_.get());
    EXPECT_FALSE(minimised_alone);
    EXPECT_TRUE(both_back);
  }
}

TEST_F(WindowTest, MinimiseWithoutATrayKeepsTheWindowReachable) {
  Start();
  ASSERT_FALSE(window_->Tray()->HasTray());  // the offscreen desktop has none
  Find("btn_min")->Click();
  EXPECT_TRUE(window_->isMinimized());
  EXPECT_TRUE(ActivateMarkedWindow(host_->InstanceName()));
  EXPECT_FALSE(window_->isMinimized());
}

TEST_F(WindowTest, ExitFromTheMoreMenuDestroysTheWindowAndItsMarker) {
  Start();
  AnswerLater([] { return ChooseMenuItem(kCmdExit); });
  Find("btn_more")->Click();
  // Two passes are needed because the menu's command posts the close rather than running it at
  // once.
  Settle();  // the menu's command
  Settle();  // the close it posts
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(ActivateMarkedWindow(host_->InstanceName()));
}

// --- closing while keys are assigned here -----------------------------------------

// Answers the close question: ticks "Don't ask again" when asked to, then
// presses `button` (or `key` without one). Counts the questions seen; gives
// up once `done` is set, so a question that never comes leaves no timer.
void AnswerCloseQuestion(const char* button, bool dont_ask, Qt::Key key, std::shared_ptr<int> asked,
                         std::shared_ptr<bool> done) {
  // Once `done` is set the request ends without answering. Before that, it waits for a running box
  // that has the chk_dont_ask box, so a different dialog is never answered.
  AnswerLater([=] {
    if (*done) return true;
    auto* box = dynamic_cast<ui::SHostDialog*>(QApplication::activeModalWidget());
    if (!box || !box->IsModalRunning() || !box->FindChildByName(QStringLiteral("chk_dont_ask"))) return false;
    ++*asked;
    if (dont_ask) box->FindChildByName(QStringLiteral("chk_dont_ask"))->Click();
    if (button) {
      box->FindChildByName(QString::fromLatin1(button))->Click();
    } else {
      QWidget* focus = box->focusWidget();
      QTest::keyClick(focus ? focus : box, key);
    }
    return true;
  });
}

// Hidden to the tray (where there is one), minimised (where there is none)
// or destroyed.
bool WentAway(const QWidget& window) { return !window.isVisible() || window.isMinimized(); }

// `quits` means the program ends; `to_tray` means the window goes away while the program keeps
// running.
struct CloseCase {
  const char* name;
  const char* button;  // nullptr: the key
  Qt::Key key;
  bool dont_ask;
  bool quits;
  bool to_tray;
  // Empty unless Don't ask again is ticked.
  std::string remembered;  // the on-close file afterwards
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, AsksWhileKeysAreAssignedHere) {
  const CloseCase& c = GetParam();
  WriteFile("record.xml", kRecords);
  Start();
  auto asked = std::make_shared<int>(0);
  auto done = std::make_shared<bool>(false);
  AnswerCloseQuestion(c.button, c.dont_ask, c.key, asked, done);
  Find("btn_close")->Click();
  *done = true;
  Settle();
  EXPECT_EQ(*asked, 1);
  // Quitting and going to the tray both make the window go away; the escape case leaves it shown.
  EXPECT_EQ(WentAway(*window_), c.quits || c.to_tray);
  EXPECT_EQ(ActivateMarkedWindow(host_->InstanceName()), !c.quits) << "the program still runs";
  EXPECT_EQ(ReadFile(kCloseChoiceFileName), c.remembered);
}

// Return keeps the program running just as the tray button does, and Escape changes nothing. Only
// the ticked cases write an answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, CloseTest,
    ::testing::Values(CloseCase{"Tray", "btn_tray", Qt::Key_unknown, false, false, true, ""},
                      CloseCase{"Quit", "btn_quit", Qt::Key_unknown, false, true, false, ""},
                      CloseCase{"EnterKeepsRunning", nullptr, Qt::Key_Return, false, false, true, ""},
                      CloseCase{"EscapeChangesNothing", nullptr, Qt::Key_Escape, false, false, false, ""},
                      CloseCase{"QuitForGood", "btn_quit", Qt::Key_unknown, true, true, false, "quit\n"},
                      CloseCase{"TrayForGood", "btn_tray", Qt::Key_unknown, true, false, true, "tray\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ARememberedAnswerIsNotAskedAgain) {
  WriteFile("record.xml", kRecords);
  // Each remembered answer gets its own start and stop, with the file written before Start.
  for (const char* remembered : {"tray\n", "quit\n"}) {
    SCOPED_TRACE(remembered);
    WriteFile(kCloseChoiceFileName, remembered);
    Start();
    auto asked = std::make_shared<int>(0);
    auto done = std::make_shared<bool>(false);
    AnswerCloseQuestion("btn_tray", false, Qt::Key_unknown, asked, done);
    // The tray button would be pressed if a question came, so quitting in the quit case proves the
    // remembered answer was used.
    window_->SendMessage(ui::kWmClose);  // the system's close, as the close button's
    *done = true;
    Settle();
    EXPECT_EQ(*asked, 0);
    const bool quits = std::string(remembered) == "quit\n";
    EXPECT_TRUE(WentAway(*window_));
    EXPECT_EQ(ActivateMarkedWindow(host_->InstanceName()), !quits);
    Stop();
  }
}

TEST_F(WindowTest, ExitQuitsWithoutAskingEvenWithKeysAssigned) {
  WriteFile("record.xml", kRecords);
  Start();
  auto asked = std::make_shared<int>(0);
  auto done = std::make_shared<bool>(false);
  AnswerCloseQuestion("btn_tray", false, Qt::Key_unknown, asked, done);
  // Exit runs through the menu command, and with keys assigned it still asks nothing.
  window_->OnMenuCommand(kCmdExit);
  Settle();
  *done = true;
  EXPECT_EQ(*asked, 0);
  EXPECT_FALSE(window_->isVisible());
}

// There is no record.xml here, so there are no assigned keys and no question: the close destroys
// the window.
TEST_F(WindowTest, CloseButtonDestroysTheWindow) {
  Start();
  Find("btn_close")->Click();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(ActivateMarkedWindow(host_->InstanceName()));
}

// --- Upgrade ---------------------------------------------------------------------

struct UpgradeCase {
  const char* name;
  bool started;
  std::vector<QString> reports;
};

void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << c.name; }

class UpgradeTest : public WindowTest, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(UpgradeTest, ClosesHidesRunsTheUpdaterAndReconnects) {
  const UpgradeCase& c = GetParam();
  Start();
  TakeWire();
  reports_.clear();
  bool hidden_while_running = false;
  bool closed_while_running = false;
  processes_.run = [&] {
    hidden_while_running = !window_->isVisible();
    closed_while_running = !window_->Device().IsOpen();
    return c.started;
  };
  AnswerLater([] { return ChooseMenuItem(kCmdUpgrade); });
  Find("btn_more")->Click();
  Settle();
  ASSERT_EQ(processes_.runs.size(), 1u);
  // The updater is looked for under kUpdaterName in the application's folder and gets no
  // arguments.
  EXPECT_EQ(QString::fromStdString(processes_.runs[0].first),
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QString::fromUtf8(kUpdaterName.data(), static_cast<qsizetype>(kUpdaterName.size()))));
  EXPECT_EQ(processes_.runs[0].second, "");
  EXPECT_TRUE(hidden_while_running);
  EXPECT_TRUE(closed_while_running);
  // In both cases the window comes back and the keyboard reconnects after the updater returns.
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(reports_, c.reports);
  EXPECT_EQ(window_->StatusText(), QStringLiteral("Connected"));
  EXPECT_TRUE(TakeCommands().empty());  // reopened without a profile or a table read
}

// The ids of the open popup menu's items a user can see, separators as 0;
// closes the menu.
std::vector<int> TakeVisibleMenuItems() {
  // Returns {-1} when no popup is open, so a menu that never appeared cannot pass as an empty one.
  // Actions that are hidden or have no geometry are skipped.
  std::vector<int> ids;
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!menu) return {-1};
  for (QAction* a : menu->actions()) {
    if (a->isVisible() && !menu->actionGeometry(a).isEmpty()) ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
  }
  menu->close();
  return ids;
}

// Updates of an installed copy come from the package manager: neither menu
// offers Upgrade, and no separator is left dangling.
TEST_F(WindowTest, AnInstalledCopyOffersNoUpgrade) {
  struct Case {
    bool installed;
    std::vector<int> items;
    std::vector<int> tray_items;
  };
  // The portable copy shows Upgrade with a separator before Exit. The installed copy drops both,
  // and the tray menu keeps only the separator after Show.
  const Case kCases[] = {{false, {kCmdUpgrade, 0, kCmdExit}, {kCmdShow, 0, kCmdUpgrade, 0, kCmdExit}},
                         {true, {kCmdExit}, {kCmdShow, 0, kCmdExit}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.installed ? "installed" : "portable");
    // Set before Start, which is when the menus are built.
    installed_ = c.installed;
    Start();
    std::vector<int> more;
    AnswerLater([&more] {
      if (!QApplication::activePopupWidget()) return false;
      more = TakeVisibleMenuItems();
      return true;
    });
    Find("btn_more")->Click();
    EXPECT_EQ(more, c.items);

    std::vector<int> tray;
    AnswerLater([&tray] {
      if (!QApplication::activePopupWidget()) return false;
      tray = TakeVisibleMenuItems();
      return true;
    });
    window_->Tray()->OnTrayClick(ui::EventTrayNotify::kRightClick);
    EXPECT_EQ(tray, c.tray_items);
    // Opening the menus launches nothing.
    EXPECT_TRUE(processes_.runs.empty());
    Stop();
  }
}

// A missing updater warns between the disconnect and the reconnect; either way the keyboard
// reconnects.
INSTANTIATE_TEST_SUITE_P(
    Updater, UpgradeTest,
    ::testing::Values(UpgradeCase{"Missing",
                                  false,
                                  {"status: Disconnected", "balloon: Failed to start the upgrade exe",
                                   "status: Connected"}},
                      UpgradeCase{"Runs", true, {"status: Disconnected", "status: Connected"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The vendor's site ---------------------------------------------------------

TEST_F(WindowTest, WebsiteLinkShowsOnlyForWebAddresses) {
  struct Case {
    const char* address;
    bool shown;
  };
  static const Case kCases[] = {
      {"", false},
      {"https://kb.example/support", true},
      {"http://kb.example", true},
      {"HTTPS://KB.EXAMPLE", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"https://", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.address);
    Start(true, QString::fromLatin1(c.address));
    EXPECT_EQ(Find("logo_link")->IsVisible(), c.shown);
    Stop();
  }
}

// --- The keyboard picture ----------------------------------------------------------

TEST_F(WindowTest, PictureClicksReachTheAssignmentHook) {
  Start();
  CoordButtonImage* picture = window_->Picture();
  ASSERT_NE(picture, nullptr);
  const auto key = picture->GetKey(0x04);
  ASSERT_TRUE(key.has_value());
  // The integer centre of the key's rectangle on the picture.
  const QPoint centre((key->rect.left + key->rect.right) / 2, (key->rect.top + key->rect.bottom) / 2);
  QTest::mouseClick(picture, Qt::LeftButton, {}, centre);  // no hook yet: nothing happens

  std::vector<std::pair<int, int>> clicks;  // key, phase
  // The hook receives the window, the key id and the key's name. One click gives two calls, phase
  // 0 and then phase 1.
  window_->SetKeyClickHook([&](CMainDlg& w, int id, std::string_view name, int phase, unsigned, int, int) {
    EXPECT_EQ(&w, window_.get());
    EXPECT_EQ(name, "A");
    clicks.emplace_back(id, phase);
    return 0;
  });
  QTest::mouseClick(picture, Qt::LeftButton, {}, centre);
  EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{0x04, 0}, {0x04, 1}}));
}

TEST_F(WindowTest, KeysTypedIntoTheWindowLightTheReactivePreview) {
  Start();
  CoordButtonImage* picture = window_->Picture();
  ASSERT_NE(picture, nullptr);
  auto* modes = window_->FindChildByName<ui::SComboBox>(QStringLiteral("cmb_led_mode"));
  ASSERT_NE(modes, nullptr);
  // Index 3 of the mode list is mode 3 of the preview.
  modes->ComboBox()->setCurrentIndex(3);  // reactive, as the user picks it
  ASSERT_EQ(picture->GetLightingPreview().Mode(), 3);
  EXPECT_FALSE(picture->IsLightingPreviewTicking()) << "nothing pressed: the board rests";
  QTest::keyClick(window_.get(), Qt::Key_A);
  EXPECT_TRUE(picture->IsLightingPreviewTicking()) << "the pressed key lights and fades";
}

// --- Demo mode -------------------------------------------------------------------

TEST_F(WindowTest, DemoTypingPlaysAnAssignedKeyAndShowsWhatWasTyped) {
  WriteFile("record.xml", kRecords);  // Space plays B
  Start();
  std::ostringstream out;
  std::mutex out_mutex;
  DemoSession demo(*machine_, *window_, out, out_mutex);
  // The filter driver's monitor must be waiting before a key is pressed, otherwise the press could
  // be missed.
  ASSERT_TRUE(machine_->FilterDriver().WaitForPendingWait(std::chrono::seconds(10)));

  QTest::keyPress(window_.get(), Qt::Key_Space);
  // The repeat flag is set, and the log below must still hold one press and one release.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
  QCoreApplication::sendEvent(window_.get(), &repeat);  // a held key repeats: not a second press
  QTest::keyRelease(window_.get(), Qt::Key_Space);
  const bool typed = machine_->VirtualKeyboard().WaitForLog(
      [](const std::vector<os::sim::VirtualEvent>& log) { return log.size() >= 2; }, std::chrono::seconds(10));
  ASSERT_TRUE(typed);
  Settle();
  const auto log = machine_->VirtualKeyboard().Log();
  ASSERT_EQ(log.size(), 2u);
  // The played key is the one TypedText shows as B, sent as a press and then a release.
  EXPECT_EQ(log[0].usage, 0x05);
  EXPECT_TRUE(log[0].pressed);
  EXPECT_FALSE(log[1].pressed);
  EXPECT_EQ(demo.TypedText(), QStringLiteral("B"));
  EXPECT_THAT(machine_->FilterDriver().ReachedSystem(), IsEmpty());  // Space is bound: kept from the system
  // The virtual keyboard tells its listener just after it logs: the lines
  // follow at once.
  auto printed = [&] {
    std::lock_guard lock(out_mutex);
    return out.str();
  };
  // The lines are printed from another thread under out_mutex, so the test polls for the release
  // line for up to ten seconds.
  QDeadlineTimer deadline(10000);
  while (printed().find("typed 0x70005 B up\n") == std::string::npos && !deadline.hasExpired())
    std::this_thread::yield();
  const std::string lines = printed();
  const auto down = lines.find("typed 0x70005 B down\n");
  EXPECT_NE(down, std::string::npos) << lines;
  EXPECT_LT(down, lines.find("typed 0x70005 B up\n")) << lines;

  ui::SWindow* typed_keys = demo.Strip()->FindChildByName(QStringLiteral("demo_typed"));
  ASSERT_NE(typed_keys, nullptr);
  EXPECT_TRUE(typed_keys->IsVisible());
  EXPECT_EQ(typed_keys->GetWindowText(), QStringLiteral("B"));

  // The strip's link unplugs the simulated keyboard, as a person would; its
  // texts follow the language.
  ui::SWindow* plug = demo.Strip()->FindChildByName(QStringLiteral("demo_plug"));
  ASSERT_NE(plug, nullptr);
  plug->Click();
  Settle();
  EXPECT_EQ(window_->StatusText(), QStringLiteral("Disconnected"));
  EXPECT_NE(printed().find("status: Disconnected"), std::string::npos);
  // Once unplugged, the link offers to plug the keyboard in. After jp the texts are English again,
  // and the second click replugs, which sends the select.
  EXPECT_EQ(plug->GetWindowText(), QStringLiteral("Plug the keyboard in"));
  Find("zh_cn")->Click();
  EXPECT_EQ(plug->GetWindowText(), QStringLiteral("插入键盘"));
  Find("jp")->Click();
  plug->Click();
  Settle();
  EXPECT_EQ(window_->StatusText(), QStringLiteral("Connected"));
  EXPECT_NE(printed().find("  set 07 FC 01 00 00 00 00 00\n"), std::string::npos);
}

TEST_F(WindowTest, DemoHearsKeysTypedIntoTheWindowsTheMainWindowOwns) {
  Start();
  std::ostringstream out;
  std::mutex out_mutex;
  DemoSession demo(*machine_, *window_, out, out_mutex);
  // The macro dialog is a window of its own, owned by the main window:
  // recording in the demo needs its keys. A window the program does not own
  // is not the keyboard's.
  QWidget dialog(window_.get(), Qt::Dialog);
  QWidget stranger;
  QTest::keyClick(&dialog, Qt::Key_A);
  QTest::keyClick(&stranger, Qt::Key_B);
  // Only the dialog's A reaches the filter driver, as a press and a release; the stranger's B is
  // absent.
  const std::vector<os::sim::SimKeyChange> a_typed{{0x07, 0x04, true}, {0x07, 0x04, false}};
  EXPECT_EQ(machine_->FilterDriver().ReachedSystem(), a_typed);
}

// A control of the window that notes the keys it is given.
class KeyNotingWidget : public QWidget {
 public:
  // Releases are stored negated, so presses and releases stay in one ordered list.
  explicit KeyNotingWidget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
  std::vector<int> keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
  void keyReleaseEvent(QKeyEvent* e) override { keys.push_back(-e->key()); }
};

// A real filter driver keeps a bound key, and every key while capturing,
// from the desktop: no control of the window may see them either.
TEST_F(WindowTest, DemoKeepsFromTheWindowWhatTheDriverKeepsFromTheSystem) {
  WriteFile("record.xml", kRecords);  // Space plays B
  Start();
  std::ostringstream out;
  std::mutex out_mutex;
  DemoSession demo(*machine_, *window_, out, out_mutex);
  QWidget dialog(window_.get(), Qt::Dialog);
  KeyNotingWidget control(&dialog);

  // Space is bound in record.xml, so the control never sees it; C passes through as a press and a
  // release.
  QTest::keyClick(&control, Qt::Key_Space);  // bound
  QTest::keyClick(&control, Qt::Key_C);      // not bound: the control has it
  EXPECT_EQ(control.keys, (std::vector<int>{Qt::Key_C, -Qt::Key_C}));

  control.keys.clear();
  // During capture every key is kept from the control, Tab, Return and Menu included.
  window_->Monitor().SendCaptureRequest();  // as recording does
  for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Menu, Qt::Key_Return, Qt::Key_A})
    QTest::keyClick(&control, key);
  EXPECT_THAT(control.keys, IsEmpty());
  // A key held while capture ends comes up where it went down.
  QTest::keyPress(&control, Qt::Key_D);
  // The release of D, pressed during capture, is kept as well, so the control never gets a release
  // without its press.
  window_->Monitor().Restart();
  QTest::keyRelease(&control, Qt::Key_D);
  EXPECT_THAT(control.keys, IsEmpty());
}

// --- Teardown ---------------------------------------------------------------------

TEST_F(WindowTest, TeardownStopsTheMonitorAndClearsTheBoundKeys) {
  WriteFile("record.xml", kRecords);
  Start();
  ASSERT_TRUE(machine_->FilterDriver().WaitForPendingWait(std::chrono::seconds(10)));
  ASSERT_EQ(machine_->FilterDriver().BoundKeys().size(), 3u);
  // Destroying the window must unbind the keys, cancel the driver's pending requests and drop the
  // device-change subscription.
  window_.reset();
  EXPECT_THAT(machine_->FilterDriver().BoundKeys(), IsEmpty());
  EXPECT_EQ(machine_->FilterDriver().PendingRequestCount(), 0u);
  EXPECT_EQ(machine_->RawDeviceChanges().SubscriberCount(), 0u);
  // Keys typed after the window is gone play nothing.
  machine_->FilterDriver().InjectKey(0x07, 0x2C, true);
  machine_->FilterDriver().InjectKey(0x07, 0x2C, false);
  EXPECT_THAT(machine_->VirtualKeyboard().Log(), IsEmpty());
}

}  // namespace
}  // namespace kb::app::test
