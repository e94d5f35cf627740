#pragma once
// The demo mode's side of the main window (kbconfig --simulated): the keys
// typed into the window go to the simulated filter driver, and what the
// program does shows on standard output (the keyboard's wire traffic as
// kbctl --simulated prints it, the status and balloons, what the virtual
// keyboard typed) and in a strip on the window (what was typed, and a
// button that unplugs and plugs the simulated keyboard). "window: painted"
// tells when the window first shows.
//
// Create it after the window's controls and before the window's
// initialisation, so the start's traffic is shown too; destroy it before the
// machine.

#include <QObject>
#include <QString>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <set>
#include <string_view>

#include "app/demo/demo_machine.h"

namespace kb::ui {
class SWindow;
}

namespace kb::app {

class CMainDlg;

class DemoSession : public QObject {
 public:
  // Lines go to `out` under `out_mutex`, which whoever else prints there
  // takes too.
  DemoSession(demo::DemoMachine& machine, CMainDlg& window, std::ostream& out, std::mutex& out_mutex);
  ~DemoSession() override;

  // Standard output's next line; any thread.
  void Print(std::string_view line);
  // The strip's text of what the virtual keyboard typed.
  QString TypedText() const;
  ui::SWindow* Strip() const { return strip_; }
  // What the strip's button does.
  void TogglePlug();
  // What the strip's focus link does: the next of the demo's pretended
  // applications comes to the front (the last one is this program).
  void NextApplication();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnTyped(const os::sim::VirtualEvent& event);  // typing threads
  void ShowTyped(const QString& name);               // window thread
  void BuildStrip();
  void ReleaseHeldKeys();
  // Hands a key change to the simulated driver; true when the driver kept
  // it from the system, so no widget may see it.
  bool FeedDriver(std::uint16_t usage, bool pressed);
  void UpdatePlugButton();

  demo::DemoMachine& machine_;
  CMainDlg& window_;
  std::ostream& out_;
  std::mutex& out_mutex_;
  ui::SWindow* strip_ = nullptr;
  ui::SWindow* hint_ = nullptr;
  ui::SWindow* typed_label_ = nullptr;
  ui::SWindow* typed_keys_ = nullptr;
  ui::SWindow* plug_link_ = nullptr;
  std::size_t application_ = 0;  // the pretended application in front
  QString typed_;
  std::set<std::uint16_t> held_;  // keys down as fed to the driver
  std::set<std::uint16_t> kept_;  // those of them the driver kept from the system
  bool painted_ = false;
};

}  // namespace kb::app
