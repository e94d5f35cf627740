/*
 * Tray icon control with no size of its own. At init it creates a QSystemTrayIcon only when the
 * desktop has a tray, and maps activation reasons to click events. Handlers of kEvtTrayNotify get
 * the first say; otherwise a left click toggles the host window and a right click pops up the
 * menu. Notices go to the tray when it supports messages, else to the host window.
 */
#include "platform/ui/tray.h"

#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/menu.h"


#include <QCursor>
#include <QSystemTrayIcon>

namespace kb::ui {

// Zero size so the control takes no room in the layout.
SShellNotifyIcon::SShellNotifyIcon() { setFixedSize(0, 0); }

SShellNotifyIcon::~SShellNotifyIcon() = default;

bool SShellNotifyIcon::SetAttribute(const QString& name, const QString& value) {
  const QString n = name.toLower();
  if (n == QLatin1String("ico")) m_icon = value;
  else if (n == QLatin1String("menu")) m_menu = value;
  else if (n == QLatin1String("tip")) m_tip = value;
  else return SWindow::SetAttribute(name, value);
  return true;
}

void SShellNotifyIcon::OnInitFinished() {
  // The widget itself stays hidden; only the tray icon is shown.
  hide();
  // Without a tray, m_tray stays null, so HasTray is false and notices go to the host window.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  const SApplication* app = SApplication::Get();
  m_tray = std::make_unique<QSystemTrayIcon>();
  if (app && !m_icon.isEmpty()) m_tray->setIcon(app->LoadIcon(m_icon));
  m_tray->setToolTip(Tr(m_tip));
  QObject::connect(m_tray.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason r) {
                     // Any other activation reason, such as a middle click, is ignored.
                     if (r == QSystemTrayIcon::Trigger) OnTrayClick(EventTrayNotify::kLeftClick);
                     else if (r == QSystemTrayIcon::Context) OnTrayClick(EventTrayNotify::kRightClick);
                     else if (r == QSystemTrayIcon::DoubleClick) OnTrayClick(EventTrayNotify::kDoubleClick);
                   });
  m_tray->show();
}

void SShellNotifyIcon::OnLanguageChanged() {
  SWindow::OnLanguageChanged();
  if (m_tray) m_tray->setToolTip(Tr(m_tip));
}

bool SShellNotifyIcon::IsInDesktopTray() const {
  return m_tray && m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

bool SShellNotifyIcon::ShowNotice(const QString& text, const QString& title, int timeoutMs) {
  // Recorded even when nothing can be shown.
  m_lastNotice = text;
  if (m_tray && QSystemTrayIcon::supportsMessages()) {
    m_tray->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
    return true;
  }
  SHostWnd* host = GetHostWnd();
  if (!host) return false;
  // With a title, the host shows "title: text" as one line.
  host->ShowNotice(title.isEmpty() ? text : title + QStringLiteral(": ") + text, timeoutMs);
  return true;
}

void SShellNotifyIcon::OnTrayClick(EventTrayNotify::Reason reason) {
  EventTrayNotify e(this, reason);
  // A handler that reports the event as handled replaces the default action.
  if (FireEvent(e)) return;
  SHostWnd* host = GetHostWnd();
  if (!host) return;
  if (reason == EventTrayNotify::kLeftClick) {
    // Hidden only when nothing modal runs over it: a dialog in front is
    // brought back instead, since it blocks the window.
    if (host->isVisible() && !host->isMinimized() && !SHostDialog::AnyModalRunning()) host->hide();
    else host->ShowAndActivate();
  } else if (reason == EventTrayNotify::kRightClick && !m_menu.isEmpty()) {
    SMenu menu;
    // If the menu resource fails to load, nothing is shown.
    if (!menu.LoadMenu(m_menu)) return;
    // Hidden items are applied to each freshly loaded menu.
    for (const int id : m_hiddenItems) menu.HideItem(id);
    menu.TrackPopupMenu(0, QCursor::pos(), host);
  }
}

}  // namespace kb::ui
