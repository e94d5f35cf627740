// The main window's sets of key assignments per application, with the demo
// machine's simulated focus source standing for the desktop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "app/ui/app_set_panel.h"
#include "keys/app_sets.h"
#include "keys/ui/coord_button_image.h"
#include "platform/ui/combobox.h"
#include "window_fixture.h"

namespace kb::app::test {
namespace {

using os::FocusedWindow;

constexpr std::uint16_t kSpace = 0x2C, kB = 0x05, kC = 0x06;
const FocusedWindow kFirefox{"firefox", "firefox", "Mozilla Firefox"};

// Builds the exact bytes the store saves for one Space record playing `target`, so files compare
// byte for byte. The item code is "700", then a 0 when target is below 16, then target in
// lowercase hex: kB gives 70005 and kC gives 70006.
std::string SpacePlays(std::uint16_t target, const char* name) {
  return std::string("<?xml version=\"1.0\"?>\n<record code=\"7002c\" play=\"1\" type=\"1\" repeat=\"1\" name=\"Space\" "
                     "group=\"") +
         name + "\">\n\t<item code=\"700" + (target < 16 ? "0" : "") + QString::number(target, 16).toStdString() +
         "\" state=\"1\" delay=\"0\" name=\"" + name + "\" />\n</record>\n";
}

class AppSetsWindowTest : public WindowTest {
 protected:
  AppSetPanel& Sets() { return *window_->Sets(); }
  // Lets the window's events run until `done` holds; 10 s guard against a
  // hang, never a pacing.
  static bool Until(const std::function<bool()>& done) {
    // Runs the event loop in 10 ms slices until `done` holds or 10 s pass, then asks `done` once
    // more so a success in the last slice still counts.
    QDeadlineTimer patience(10000);
    while (!done() && !patience.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }
  void BringToFront(const FocusedWindow& window) { machine_->Focus().Focus(window); }
  bool InEffect(const std::string& name) {
    return Until([&] { return Sets().InEffect() == name; });
  }
  // Space pressed and released; the key the virtual keyboard typed for it.
  int TapSpace() {
    // Notes the log's length, injects Space's press and release, and waits for two new entries. It
    // returns the usage of the first new entry, or -1 when the entries do not come within 10 s.
    auto& keyboard = machine_->VirtualKeyboard();
    const std::size_t before = keyboard.Log().size();
    machine_->FilterDriver().InjectKey(0x07, kSpace, true);
    machine_->FilterDriver().InjectKey(0x07, kSpace, false);
    if (!keyboard.WaitForLog([&](const auto& log) { return log.size() >= before + 2; }, std::chrono::seconds(10)))
      return -1;
    return keyboard.Log()[before].usage;
  }
  ui::SComboBox* Selector() { return window_->FindChildByName<ui::SComboBox>(QStringLiteral("cmb_app_set")); }
  QString Status() { return Find("txt_app_set")->GetWindowText(); }
  void Answer(std::optional<FocusedWindow> application, std::optional<QString> name = std::nullopt,
              bool confirm = true) {
    // Replaces the panel's three prompts with ones that answer at once: the application picker
    // gives `application`, the name prompt gives `name`, and the confirmation gives `confirm`.
    Sets().SetPrompts({[application](const auto&, bool, QPoint) { return application; },
                       [name](const QString&, const QString&) { return name; },
                       [confirm](const QString&) { return confirm; }});
  }
};

TEST_F(AppSetsWindowTest, ASetMadeInTheWindowPlaysWhileItsApplicationIsInFront) {
  WriteFile("record.xml", SpacePlays(kB, "B"));
  Start();
  // The monitor is waiting on the driver, so injected keys will be handled.
  ASSERT_TRUE(machine_->FilterDriver().WaitForPendingWait(std::chrono::seconds(10)));
  EXPECT_EQ(Status(), QStringLiteral("Keys for: All applications"));
  BringToFront(kFirefox);
  // The follower must have seen firefox before the window can offer it.
  ASSERT_TRUE(Until([&] { return !Sets().Follower().Seen().empty(); }));

  // "Add application" with all applications chosen makes a set for it.
  Answer(kFirefox);
  // With All applications chosen, Add makes a set named after the answered application and chooses
  // it.
  Find("btn_set_add")->Click();
  EXPECT_EQ(Sets().Chosen(), "firefox");
  ASSERT_NE(Selector(), nullptr);
  // All applications plus the new set.
  EXPECT_EQ(Selector()->GetCount(), 2);
  EXPECT_EQ(Selector()->GetLBText(Selector()->GetCurSel()), QStringLiteral("firefox"));
  // The new set matches by executable only.
  EXPECT_EQ(ReadFile("appsets.xml"),
            "<?xml version=\"1.0\"?>\n<appsets>\n\t<set name=\"firefox\">\n"
            "\t\t<match executable=\"firefox\" class=\"\" title=\"\" />\n\t</set>\n</appsets>\n");
  // The picture shows the new, empty set: Space is not labelled there.
  EXPECT_EQ(window_->Records().Count(), 0u);

  // An assignment made now goes to the chosen set's file.
  KeyRecordStore reader;
  ASSERT_TRUE(reader.LoadFromText(SpacePlays(kC, "C")));
  const KeyRecord record = reader.Snapshot().at(0);
  // The window's store points at the chosen set's file, so the record added and saved here lands
  // in records/firefox.xml.
  window_->Records().AddOrReplace(record);
  ASSERT_TRUE(window_->Records().Save());
  // Tells the window the assignments changed, so the set in effect takes the edit.
  window_->OnAssignmentsChanged();
  EXPECT_EQ(ReadFile("records/firefox.xml"), SpacePlays(kC, "C"));
  // The default set's file is untouched.
  EXPECT_EQ(ReadFile("record.xml"), SpacePlays(kB, "B"));

  ASSERT_TRUE(InEffect("firefox"));
  EXPECT_EQ(Status(), QStringLiteral("Keys for: firefox"));
  EXPECT_EQ(TapSpace(), kC);
  BringToFront({});  // back to this program: the default keys
  ASSERT_TRUE(InEffect(""));
  EXPECT_EQ(TapSpace(), kB);
  // An edit of the set in effect plays at once.
  BringToFront(kFirefox);
  ASSERT_TRUE(InEffect("firefox"));
  // Clearing and saving the set in effect leaves no key bound once the window hears of it.
  window_->Records().Clear();
  ASSERT_TRUE(window_->Records().Save());
  window_->OnAssignmentsChanged();
  EXPECT_TRUE(machine_->FilterDriver().BoundKeys().empty());

  // The status and the selector's first entry follow the language button; the texts checked are
  // those shown after zh_cn.
  Find("zh_cn")->Click();
  EXPECT_EQ(Status(), QStringLiteral("当前按键：firefox"));
  EXPECT_EQ(Selector()->GetLBText(0), QStringLiteral("所有应用程序"));
  Find("jp")->Click();
}

TEST_F(AppSetsWindowTest, RenameCopyAndDeleteSayWhyTheyRefuse) {
  // Two sets, and only Game gets a file.
  WriteFile("appsets.xml",
            "<appsets><set name=\"Game\"><match executable=\"game\"/></set><set name=\"Mail\"><match "
            "class=\"mail\"/></set></appsets>");
  std::filesystem::create_directories(dir_ / "records");
  WriteFile("records/Game.xml", SpacePlays(kC, "C"));
  Start();
  // All applications, Game and Mail.
  ASSERT_EQ(Selector()->GetCount(), 3);

  Answer(std::nullopt, QStringLiteral("x"));
  Find("btn_set_rename")->Click();  // all applications chosen
  // The default set cannot be renamed, and the notice says so with its fixed text.
  EXPECT_EQ(window_->GetNoticeText(), QString::fromUtf8(kDefaultSetFixedText));

  // Choosing Game loads its file, which holds one record.
  Selector()->SetCurSel(1, true);
  EXPECT_EQ(Sets().Chosen(), "Game");
  EXPECT_EQ(window_->Records().Count(), 1u);
  // Each refused name with the problem its notice must show. MAIL is refused as taken by Mail, so
  // names compare without case.
  struct Refusal {
    const char* name;
    SetNameProblem problem;
  } refusals[] = {{"../Game", SetNameProblem::kBadCharacter},
                  {"MAIL", SetNameProblem::kTaken},
                  {"..", SetNameProblem::kDots},
                  {"", SetNameProblem::kEmpty}};
  for (const Refusal& r : refusals) {
    EXPECT_FALSE(Sets().RenameSet(r.name)) << r.name;
    EXPECT_TRUE(window_->GetNoticeText().contains(QString::fromUtf8(SetNameProblemText(r.problem).data())))
        << r.name << ": " << window_->GetNoticeText().toStdString();
  }
  EXPECT_EQ(Sets().Chosen(), "Game");

  Answer(std::nullopt, QStringLiteral("Shooter"));
  // The rename moves the set's file and points the window's store at the new path.
  Find("btn_set_rename")->Click();
  EXPECT_EQ(Sets().Chosen(), "Shooter");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "records" / "Game.xml"));
  EXPECT_EQ(ReadFile("records/Shooter.xml"), SpacePlays(kC, "C"));
  EXPECT_EQ(window_->Records().path(), AppSetFile(dir_.path(), "Shooter"));

  Answer(std::nullopt, QStringLiteral("Shooter 2"));
  // The copy copies the file under the new name but has no matches, so it plays for no window yet.
  Find("btn_set_copy")->Click();
  EXPECT_EQ(Sets().Chosen(), "Shooter 2");
  EXPECT_EQ(ReadFile("records/Shooter 2.xml"), SpacePlays(kC, "C"));
  ASSERT_NE(Sets().List().Find("Shooter 2"), nullptr);
  EXPECT_TRUE(Sets().List().Find("Shooter 2")->matches.empty());

  // A declined confirmation deletes nothing.
  Answer(std::nullopt, std::nullopt, false);
  Find("btn_set_delete")->Click();
  EXPECT_NE(Sets().List().Find("Shooter 2"), nullptr) << "deleted without the user's yes";
  Answer(std::nullopt, std::nullopt, true);
  // Once confirmed, the set and its file go and the default set is chosen.
  Find("btn_set_delete")->Click();
  EXPECT_EQ(Sets().List().Find("Shooter 2"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "records" / "Shooter 2.xml"));
  EXPECT_EQ(Sets().Chosen(), "");
  EXPECT_EQ(Selector()->GetCurSel(), 0);
  EXPECT_EQ(Selector()->GetCount(), 3);  // Shooter and Mail are left
}

// kbctl changes appsets.xml while the window runs: the window reads it
// again, and the sets in effect follow.
TEST_F(AppSetsWindowTest, AListChangedByKbctlIsReadAgain) {
  WriteFile("record.xml", SpacePlays(kB, "B"));
  Start();
  ASSERT_TRUE(machine_->FilterDriver().WaitForPendingWait(std::chrono::seconds(10)));
  BringToFront(kFirefox);
  ASSERT_TRUE(Until([&] { return Sets().Follower().Focused() == kFirefox; }));
  // Firefox is in front, but no set lists it yet, so the default set stays.
  EXPECT_EQ(Sets().InEffect(), "");

  // As `kbctl sets add Firefox --exe firefox` writes them: whole files.
  std::filesystem::create_directories(dir_ / "records");
  KeyRecordStore set;
  ASSERT_TRUE(set.LoadFromText(SpacePlays(kC, "C")));
  // Replace points the store at the Firefox set's file with the loaded records, so Save writes
  // that file whole.
  set.Replace(AppSetFile(dir_.path(), "Firefox"), set.Snapshot());
  ASSERT_TRUE(set.Save());
  AppSetList list;
  ASSERT_TRUE(list.Load(dir_ / "appsets.xml"));
  ASSERT_EQ(list.Add({"Firefox", {{"firefox", "", ""}}}), SetNameProblem::kNone);
  ASSERT_TRUE(list.Save());
  // The window notices the new list by itself; once it is read, Firefox is in front and its set
  // takes effect.
  ASSERT_TRUE(Until([&] { return Selector()->GetCount() == 2; }));
  ASSERT_TRUE(InEffect("Firefox"));
  EXPECT_EQ(TapSpace(), kC);

  // The window's own changes and kbctl's take turns.
  Selector()->SetCurSel(1, true);
  ASSERT_EQ(Sets().Chosen(), "Firefox");
  Answer(std::nullopt, QStringLiteral("Browser"));
  // The window renames the set in effect, and the list on disk shows the new name.
  Find("btn_set_rename")->Click();
  ASSERT_EQ(Sets().Chosen(), "Browser");
  ASSERT_TRUE(InEffect("Browser"));
  ASSERT_TRUE(list.Load(dir_ / "appsets.xml"));
  ASSERT_NE(list.Find("Browser"), nullptr);

  // `kbctl --yes sets remove Browser`: the set chosen and in effect goes.
  ASSERT_TRUE(list.Remove("Browser"));
  ASSERT_TRUE(list.Save());
  std::filesystem::remove(AppSetFile(dir_.path(), "Browser"));
  ASSERT_TRUE(InEffect(""));
  EXPECT_EQ(Selector()->GetCount(), 1);
  EXPECT_EQ(Sets().Chosen(), "");
  EXPECT_EQ(window_->Records().path(), dir_ / "record.xml");
  EXPECT_EQ(TapSpace(), kB);

  // A hand edit gone wrong: kept, said, and the sets in use stay.
  ASSERT_TRUE(list.Add({"Firefox", {{"firefox", "", ""}}}) == SetNameProblem::kNone && list.Save());
  ASSERT_TRUE(InEffect("Firefox"));
  // A cut-off list: the window keeps a copy and names it in its notice, and keeps the set and the
  // selector it had.
  kb::test::WriteBytes(dir_ / "appsets.xml", "<appsets><set name=");
  ASSERT_TRUE(Until([&] { return window_->GetNoticeText().contains(QStringLiteral("appsets.xml.unreadable")); }))
      << window_->GetNoticeText().toStdString();
  EXPECT_EQ(ReadFile("appsets.xml.unreadable"), "<appsets><set name=");
  EXPECT_EQ(Sets().InEffect(), "Firefox");
  EXPECT_EQ(Selector()->GetCount(), 2);
}

TEST_F(AppSetsWindowTest, UnreadableListsAndSetsAreKeptAndSaid) {
  // The list is unreadable from the start: the copy is kept, the notice names it, and the selector
  // holds only All applications.
  WriteFile("appsets.xml", "<appsets><set name=");
  Start();
  EXPECT_EQ(ReadFile("appsets.xml.unreadable"), "<appsets><set name=");
  EXPECT_TRUE(window_->GetNoticeText().contains(QStringLiteral("appsets.xml.unreadable"))) << window_->GetNoticeText().toStdString();
  EXPECT_EQ(Selector()->GetCount(), 1);
  Stop();

  WriteFile("appsets.xml", "<appsets><set name=\"Game\"><match executable=\"game\"/></set></appsets>");
  std::filesystem::create_directories(dir_ / "records");
  // Game's set file is cut off. The set still takes effect by name, the broken file is kept as
  // Game.xml.unreadable, and Space plays B from record.xml.
  WriteFile("records/Game.xml", "<record code=");
  WriteFile("record.xml", SpacePlays(kB, "B"));
  Start();
  ASSERT_TRUE(machine_->FilterDriver().WaitForPendingWait(std::chrono::seconds(10)));
  BringToFront({"game", "Game", ""});
  ASSERT_TRUE(InEffect("Game"));
  EXPECT_TRUE(window_->GetNoticeText().contains(QStringLiteral("Game.xml.unreadable")));
  EXPECT_EQ(ReadFile("records/Game.xml.unreadable"), "<record code=");
  EXPECT_EQ(TapSpace(), kB) << "the default keys play where a set cannot be read";
  Stop();

  // A folder where the set's file should be: nothing to copy, still said.
  std::filesystem::remove(dir_ / "records" / "Game.xml");
  // A folder in the set file's place leaves nothing to copy. The notice still says the set could
  // not be read, and B plays.
  std::filesystem::create_directory(dir_ / "records" / "Game.xml");
  Start();
  BringToFront({"game", "Game", ""});
  ASSERT_TRUE(InEffect("Game"));
  EXPECT_TRUE(window_->GetNoticeText().contains(QStringLiteral("could not be read from"))) << window_->GetNoticeText().toStdString();
  EXPECT_EQ(TapSpace(), kB);
}

}  // namespace
}  // namespace kb::app::test

namespace kb::app::test {
namespace {

// The restore erases the assignments for all applications, whichever set
// the window shows: it shows those afterwards, and the sets stay.
TEST_F(AppSetsWindowTest, FactoryRestoreErasesTheDefaultSetWhicheverIsChosen) {
  WriteFile("record.xml", SpacePlays(kB, "B"));
  WriteFile("appsets.xml", "<appsets><set name=\"Game\"><match executable=\"game\"/></set></appsets>");
  std::filesystem::create_directories(dir_ / "records");
  WriteFile("records/Game.xml", SpacePlays(kC, "C"));
  Start();
  Selector()->SetCurSel(1, true);
  ASSERT_EQ(Sets().Chosen(), "Game");
  // AnswerLater presses the first button of the message box the restore asks with.
  AnswerLater([] { return PressMessageBoxButton("button1st"); });
  Find("btn_restore_factory")->Click();
  // The restore chooses the default set even though Game was chosen.
  EXPECT_EQ(Sets().Chosen(), "");
  EXPECT_EQ(Selector()->GetCurSel(), 0);
  KeyRecordStore reread;
  // record.xml is left with no records, while Game's file stays as it was.
  ASSERT_TRUE(reread.Load(dir_ / "record.xml"));
  EXPECT_EQ(reread.Count(), 0u);
  EXPECT_EQ(ReadFile("records/Game.xml"), SpacePlays(kC, "C"));
  // The old record.xml is kept as record.xml.before-restore.
  EXPECT_EQ(ReadFile("record.xml.before-restore"), SpacePlays(kB, "B"));
  // With the empty default set in effect, no key is bound.
  EXPECT_TRUE(machine_->FilterDriver().BoundKeys().empty());
}

}  // namespace
}  // namespace kb::app::test
