/*
 * Provides the shared fixture for the macro dialog tests. SetUp points the library at macro.xml in
 * the temporary folder, loads the shipped settings and opens the monitor on the simulated driver.
 * Open then builds the dialog over these members, swaps its file and message prompts for lambdas
 * that log what was asked, and sends the init message. NewRequests keeps a cursor into the
 * driver's request log, so each call returns only the requests logged since the previous one.
 */
#include "dialog_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/ui/listview.h"

namespace kb::test {

namespace {
::testing::Environment* const kPackageEnv = ::testing::AddGlobalTestEnvironment(new PackageEnvironment);
}  // namespace

// Checks `done` before each pass, so a condition already true returns at once; each pass handles
// events for up to 10 ms, and false comes back once more than kPatience has elapsed.
bool ProcessUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > std::chrono::milliseconds(kPatience).count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

std::filesystem::path ShippedConfig() { return TestDataDir() / ".." / ".." / "data" / "config.xml"; }

void DialogTest::SetUp() {
  PackageTest::SetUp();
  library.Load(dir / "macro.xml");  // missing: only remembers the path
  ASSERT_TRUE(config.Load(ShippedConfig()));
  monitor.OpenDevice();
  ASSERT_TRUE(monitor.DeviceOpen());
}

void DialogTest::TearDown() { dialog_.reset(); }

macros::MacroRecordDlg& DialogTest::Open() {
  dialog_ = std::make_unique<macros::MacroRecordDlg>(picture, keys, library, monitor, config, clock);
  macros::MacroDialogPrompts prompts;
  // Logs whether a save was asked, then hands out and removes the front of `files`; with the queue
  // empty it answers with no file.
  prompts.choose_file = [this](QWidget*, bool save) -> std::optional<QString> {
    file_prompts.push_back(save);
    if (files.empty()) return std::nullopt;
    // Swapped out, not copied: mingw-w64's GCC 12 sees a copied
    // optional<QString> as maybe uninitialised and the build fails.
    std::optional<QString> answer;
    answer.swap(files.front());
    files.erase(files.begin());
    return answer;
  };
  prompts.show_message = [this](QWidget*, const QString& caption, const QString& text) {
    messages.emplace_back(caption, text);
  };
  dialog_->SetPrompts(std::move(prompts));
  // Marks the construction's requests as seen, so the first NewRequests after Open reports those
  // of the init message onward.
  NewRequests();
  dialog_->SendMessage(ui::kWmInitDialog);
  return *dialog_;
}

macros::MacroRecordDlg& DialogTest::OpenShown() {
  Open();
  dialog_->show();
  QCoreApplication::processEvents();
  return *dialog_;
}

void DialogTest::Click(const char* name) {
  ui::SWindow* w = dialog_->FindChildByName(QString::fromLatin1(name));
  ASSERT_NE(w, nullptr) << name;
  ASSERT_TRUE(w->IsClickable()) << name;
  w->Click();
}

void DialogTest::ClickId(int id) {
  ui::SWindow* w = dialog_->FindChildByID(id);
  ASSERT_NE(w, nullptr) << id;
  w->Click();
}

void DialogTest::MakeGroups(std::vector<int> events) {
  auto& groups = library.mutable_groups();
  groups.clear();
  for (std::size_t g = 0; g < events.size(); ++g) {
    MacroGroup group("Group " + std::to_string(g));
    for (int i = 0; i < events[g]; ++i)
      group.AppendEvent({MakeKeyCode(7, static_cast<std::uint16_t>(4 + i)), 1, static_cast<std::uint32_t>(i), "k"});
    groups.push_back(group);
  }
  library.Save();
}

std::vector<std::uint32_t> DialogTest::NewRequests() {
  const auto all = driver.Requests();
  std::vector<std::uint32_t> codes;
  // With 5 requests logged and 3 seen, this returns the codes of entries 3 and 4 and moves the
  // cursor to 5.
  for (std::size_t i = seen_requests_; i < all.size(); ++i) codes.push_back(all[i].code);
  seen_requests_ = all.size();
  return codes;
}

void DialogTest::Key(KeyCode code, bool pressed) {
  dialog_->SendMessage(macros::kWmKeyEvent, code, dialog_->KeyEventLParam(pressed));
}

std::vector<MacroEvent> DialogTest::Events(int group) const {
  const MacroGroup* g = library.GetGroup(group);
  return g ? g->events() : std::vector<MacroEvent>{};
}

}  // namespace kb::test
