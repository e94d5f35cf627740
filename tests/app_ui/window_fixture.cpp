/*
 * Helpers for window tests that drive the main dialog against a demo machine. AnswerLater polls a
 * callback every 10 ms until it returns true. This lets a test queue answers for modal dialogs and
 * popup menus before the call that blocks on them, using PressMessageBoxButton or ChooseMenuItem.
 * WindowTest sets up a program folder holding the resource package and config.xml. Start then
 * builds the program host, the demo machine and the main dialog, in that order, and Stop tears
 * them down in reverse. TakeWire and TakeCommands drain the lines the demo machine received.
 */
#include "window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "platform/ui/tabctrl.h"
#include "platform/ui/tray.h"

namespace kb::app::test {

void AnswerLater(std::function<bool()> answer) {
  // Owned by the application, so that a timer whose test ended before its
  // answer was wanted goes with it rather than leaking.
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
    // A false answer means the dialog or menu is not up yet, so the timer keeps firing.
    // deleteLater is used because the timer is inside its own timeout handler.
    if (answer()) timer->deleteLater();
  });
  timer->start();
}

// Returns false while no modal dialog is running, so AnswerLater retries. When text is given, it
// receives the dialog's message.
bool PressMessageBoxButton(const char* name, QString* text) {
  auto* box = dynamic_cast<ui::SHostDialog*>(QApplication::activeModalWidget());
  if (!box || !box->IsModalRunning()) return false;
  if (text) *text = box->FindChildByName(QStringLiteral("msgtext"))->GetWindowText();
  auto* buttons = box->FindChildByName<ui::STabCtrl>(QStringLiteral("btnSwitch"));
  ui::SWindow* page = box;
  // When the buttons sit on a tab control, only the page of the current tab is searched.
  if (buttons) page = buttons->GetItem(buttons->GetCurSel());
  page->FindChildByName(QString::fromLatin1(name))->Click();
  return true;
}

// Returns false while no popup is open. If no action's data equals id, Escape closes the menu and
// true is still returned, so polling stops.
bool ChooseMenuItem(int id) {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!menu) return false;
  for (QAction* a : menu->actions()) {
    if (a->data().toInt() != id) continue;
    // Making the action active first lets Return trigger exactly that action.
    menu->setActiveAction(a);
    QTest::keyClick(menu, Qt::Key_Return);
    return true;
  }
  QTest::keyClick(menu, Qt::Key_Escape);
  return true;
}

void PlacePackage(const std::filesystem::path& program_folder) {
  // canonical resolves the uires folder two levels above the test data folder to a real absolute
  // path before it is linked or copied.
  const auto package = std::filesystem::canonical(kb::test::TestDataDir() / ".." / ".." / "uires");
#ifdef _WIN32
  // Wine makes no symbolic links; the package is small.
  std::filesystem::copy(package, program_folder / "uires", std::filesystem::copy_options::recursive);
#else
  std::filesystem::create_directory_symlink(package, program_folder / "uires");
#endif
}

void WindowTest::SetUp() {
  PlacePackage(dir_.path());
  // The default configuration goes in before Start, so a test can overwrite it with WriteFile
  // first.
  WriteFile("config.xml", kConfigXml);
}

// Each test ends with everything torn down, even one that never calls Stop itself.
void WindowTest::TearDown() { Stop(); }

void WindowTest::Stop() {
  // The window goes first because its context refers to services and objects owned by the machine
  // and host.
  window_.reset();
  // The virtual keyboard's handle belongs to the machine.
  vhidev_.CloseHandle();
  machine_.reset();
  host_.reset();
}

void WindowTest::WriteFile(const std::string& name, const std::string& bytes) {
  kb::test::WriteBytes(dir_ / name, bytes);
}

std::string WindowTest::ReadFile(const std::string& name) const { return kb::test::ReadBytes(dir_ / name); }

void WindowTest::Start(bool keyboard_plugged, QString website) {
  host_ = std::make_unique<ProgramHost>();
  std::string error;
  ASSERT_TRUE(host_->Start(QString::fromStdString(dir_.path().string()), config_, macros_, records_, &error))
      << error;
  // The demo machine's device filter is built from the same config ids the window is given.
  // keyboard_plugged chooses whether a keyboard is present at start.
  machine_ = std::make_unique<demo::DemoMachine>(
      device::HidInterfaceFilter{config_.vendor_id(), config_.product_id(), config_.interface_number(),
                                 config_.subdevice()},
      keyboard_plugged);
  // DriverSetup prepares vhidev_, which the window's context then uses.
  ASSERT_TRUE(machine_->DriverSetup(vhidev_));
  MainDlgContext context{machine_->KeyboardServices(),
                         {config_.vendor_id(), config_.product_id(), config_.interface_number(), config_.subdevice()},
                         machine_->FilterDriver(),
                         os::SystemClock(),
                         vhidev_,
                         records_,
                         macros_,
                         processes_,
                         &machine_->DeviceChanges(),
                         host_->InstanceName(),
                         website,
                         {},
                         installed_,
                         &machine_->Focus(),
                         dir_.path()};
  window_ = std::make_unique<CMainDlg>(std::move(context));
  ASSERT_TRUE(window_->Create());
  // The hook is set before the init message, so reports written during initialization are kept
  // too.
  window_->SetReportHook([this](const QString& line) { reports_.push_back(line); });
  window_->SendMessage(ui::kWmInitDialog);
  window_->ShowWindow(true);
  // Handles events queued by initialization and showing before the test continues.
  Settle();
}

void WindowTest::Settle() { QCoreApplication::processEvents(); }

std::vector<std::string> WindowTest::TakeWire() { return machine_->Wire().TakeLines(); }

// Keeps only wire lines starting with "set " and strips that prefix, so "set x 1" becomes "x 1".
// Other lines are drained and dropped.
std::vector<std::string> WindowTest::TakeCommands() {
  std::vector<std::string> commands;
  for (const std::string& line : TakeWire()) {
    if (line.rfind("set ", 0) == 0) commands.push_back(line.substr(4));
  }
  return commands;
}

ui::SWindow* WindowTest::Find(const char* name) const {
  return window_->FindChildByName(QString::fromLatin1(name));
}

// Returns an empty string when the window has no tray icon.
QString WindowTest::LastBalloon() const {
  ui::SShellNotifyIcon* tray = window_->Tray();
  return tray ? tray->GetLastNotice() : QString();
}

}  // namespace kb::app::test
