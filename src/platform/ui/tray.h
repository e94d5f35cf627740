#pragma once
// Tray icon control "shellnotifyicon". Attributes: ico (icon resource,
// e.g. "ICON:ICON_LOGO"), tip, menu (menu resource shown on right click).
// Clicks raise kEvtTrayNotify; when nobody handles them, a left click hides
// a visible host window and shows and activates a hidden one, and a right
// click shows the menu at the pointer, its choice reaching the host as a
// menu command. Balloon messages go to the tray; when the desktop has no
// tray they are shown in the host window's notice strip instead.

#include "platform/ui/events.h"
#include "platform/ui/swindow.h"

#include <memory>
#include <vector>

class QSystemTrayIcon;

namespace kb::ui {

class SShellNotifyIcon : public SWindow {
  KB_UI_CLASS(SShellNotifyIcon, SWindow, "shellnotifyicon")
 public:
  SShellNotifyIcon();
  ~SShellNotifyIcon() override;
  bool SetAttribute(const QString& name, const QString& value) override;
  void OnInitFinished() override;
  void OnLanguageChanged() override;

  bool ShowNotice(const QString& text, const QString& title = {}, int timeoutMs = 5000);
  QString GetLastNotice() const { return m_lastNotice; }
  bool HasTray() const { return m_tray != nullptr; }
  // The icon is shown in a desktop tray now, so a hidden window can be
  // brought back from it (the tray host may have gone since start-up).
  virtual bool IsInDesktopTray() const;
  // What a click on the tray icon does (the tray calls it; tests may too).
  void OnTrayClick(EventTrayNotify::Reason reason);
  // Leaves the item with `id` out of the right-click menu from now on.
  void HideMenuItem(int id) { m_hiddenItems.push_back(id); }

 private:
  std::unique_ptr<QSystemTrayIcon> m_tray;
  QString m_icon;
  QString m_menu;
  QString m_tip;
  QString m_lastNotice;
  std::vector<int> m_hiddenItems;
};

}  // namespace kb::ui
