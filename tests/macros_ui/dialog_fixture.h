#pragma once
// The macro dialog on the program's resource package, over the simulated
// filter driver and a real key event monitor, with a library and its
// macro.xml in a temporary folder and a manual clock for recording.

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "datafiles/app_config.h"
#include "drivers/key_event_monitor.h"
#include "keys/ui/coord_button_image.h"
#include "macros/macro_library.h"
#include "macros/ui/macro_record_dlg.h"
#include "package_fixture.h"
#include "platform/os/sim/manual_clock.h"
#include "platform/os/sim/sim_filter_driver.h"
#include "support/data_files.h"

namespace kb::test {

inline constexpr auto kPatience = std::chrono::seconds(10);  // a guard against a hang, never a pacing

// Runs the event loop until `done` holds (true) or the patience runs out.
bool ProcessUntil(const std::function<bool()>& done);

// The shipped settings file: 14 media keys, 10 combinations.
std::filesystem::path ShippedConfig();

class DialogTest : public PackageTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Constructs the dialog and runs its opening (as DoModal would).
  macros::MacroRecordDlg& Open();
  // The dialog shown, laid out at its size.
  macros::MacroRecordDlg& OpenShown();
  macros::MacroRecordDlg& Dlg() { return *dialog_; }
  void Close() { dialog_.reset(); }

  // A control's command, as a click raises it.
  void Click(const char* name);
  void ClickId(int id);
  // Groups with the given numbers of events (codes 0x70004 + i), saved.
  void MakeGroups(std::vector<int> events);
  // Codes of the driver's requests since the last call.
  std::vector<std::uint32_t> NewRequests();
  // A key event as the monitor posts it, handled at once.
  void Key(KeyCode code, bool pressed);
  std::vector<MacroEvent> Events(int group) const;
  // The file on disk, or "" when there is none.
  std::string MacroFile() const { return ReadBytes(dir / "macro.xml"); }

  TempDir dir;
  MacroLibrary library;
  AppConfig config;
  os::sim::SimFilterDriver driver;
  KeyEventMonitor monitor{driver};
  os::sim::ManualClock clock;
  CoordButtonImage picture;
  macros::KeysBeingAssigned keys{{4, "A"}};
  std::vector<std::pair<QString, QString>> messages;  // caption, text
  std::vector<std::optional<QString>> files;          // answers to the file prompts, in order
  std::vector<bool> file_prompts;                     // save (true) or open, as asked

 private:
  std::unique_ptr<macros::MacroRecordDlg> dialog_;
  std::size_t seen_requests_ = 0;
};

}  // namespace kb::test
