#pragma once
// The real main window on the program's resource package and the demo's
// simulated machine, in a folder of its own with the data files a test
// writes there.
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "datafiles/app_config.h"
#include "app/demo/demo_machine.h"
#include "app/ui/main_dlg.h"
#include "app/ui/program.h"
#include "keys/key_record_store.h"
#include "macros/macro_library.h"
#include "support/data_files.h"

namespace kb::app::test {

// Starts the updater by calling what the test says instead; remembers what
// was asked for.
class FakeProcesses final : public os::ProcessRunner {
 public:
  bool RunAndWait(std::string_view program, std::string_view command_line) override {
    runs.emplace_back(program, command_line);
    return run ? run() : false;
  }
  std::function<bool()> run;
  std::vector<std::pair<std::string, std::string>> runs;
};

// Answers the next modal popup from the event loop: `answer` is retried
// every 10 ms until it returns true.
void AnswerLater(std::function<bool()> answer);
// Presses the named button of the running message box; false while none runs.
bool PressMessageBoxButton(const char* name, QString* text = nullptr);
// Chooses the item with `id` in the open popup menu; false while none is open.
bool ChooseMenuItem(int id);

// The program's own package "uires" in `program_folder`, as the build puts
// it beside the program.
void PlacePackage(const std::filesystem::path& program_folder);

inline constexpr char kConfigXml[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<local language=\"en\" />\n"
    "<usb vid=\"0x258a\" pid=\"0x0049\" interface=\"1\" subdevice=\"2\" />\n";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a data file into the program's folder before Start.
  void WriteFile(const std::string& name, const std::string& bytes);
  std::string ReadFile(const std::string& name) const;
  // Brings up the toolkit on the folder, builds the window and initialises
  // it; the keyboard plugged or not.
  void Start(bool keyboard_plugged = true, QString website = {});
  // Ends the window, the machine and the toolkit (Start may follow).
  void Stop();
  // Lets posted messages run.
  static void Settle();
  // The wire lines since the last call.
  std::vector<std::string> TakeWire();
  // The wire's commands (set lines) since the last call, without pauses,
  // gates and reads.
  std::vector<std::string> TakeCommands();
  ui::SWindow* Find(const char* name) const;
  QString LastBalloon() const;

  kb::test::TempDir dir_;
  std::unique_ptr<ProgramHost> host_;
  AppConfig config_;
  MacroLibrary macros_;
  KeyRecordStore records_;
  std::unique_ptr<demo::DemoMachine> machine_;
  VHidev vhidev_;
  FakeProcesses processes_;
  std::unique_ptr<CMainDlg> window_;
  std::vector<QString> reports_;
  bool installed_ = false;  // the window of an installed copy
};

}  // namespace kb::app::test
