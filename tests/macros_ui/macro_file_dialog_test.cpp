// Macro files through the dialog's import and export buttons.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "dialog_fixture.h"
#include "macros/macro_file.h"
#include "platform/ui/listview.h"

namespace kb::test {
namespace {

// Converts a filesystem path to the QString form that the queued file-prompt answers use, by way
// of the path's narrow string.
QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

MacroGroup Awkward() {
  // The group name mixes non-ASCII bytes with <, &, double quotes and an apostrophe, and the
  // second event's delay is the largest 32-bit value, so a round trip must escape and parse every
  // one of them exactly.
  return MacroGroup("\xE5\xAE\x8F\xE7\xBB\x84 <&> \"q\" 'a'",
                    {{0x70004, 1, 12, "A"}, {0xC00EA, 0, 0xFFFFFFFF, "\xE9\x9F\xB3 <&\"'>"}});
}

class FileExchangeTest : public DialogTest {};

TEST_F(FileExchangeTest, ExportedGroupImportsEqual) {
  library.mutable_groups() = {MacroGroup("first"), Awkward()};
  // Group 1 is selected, so the export writes only the Awkward group and never "first".
  library.settings().group = 1;
  Open();
  // Each entry in files answers one file prompt, in order.
  files = {Q(dir / "shared")};  // no extension: .mcr is appended
  Click("groupExport");
  // The recorded flag is true for the export's save prompt and false for the import's open prompt,
  // as the cancel test shows.
  EXPECT_EQ(file_prompts, std::vector<bool>{true});
  // The streamed message is only evaluated when the assertion fails, so front() is never called on
  // an empty list.
  ASSERT_TRUE(messages.empty()) << messages.front().second.toStdString();
  ASSERT_TRUE(std::filesystem::exists(dir / "shared.mcr"));
  EXPECT_EQ(ReadBytes(dir / "shared.mcr"), MacroFileText(Awkward()));

  files = {Q(dir / "shared.mcr")};
  Click("groupImport");
  ASSERT_TRUE(messages.empty()) << messages.front().second.toStdString();
  // The two existing groups plus the one imported group make 3.
  ASSERT_EQ(library.GroupCount(), 3);
  MacroGroup renamed = Awkward();
  renamed.name += " (2)";  // assignments name their group: never two of one name
  EXPECT_EQ(*library.GetGroup(2), renamed);
  EXPECT_EQ(Dlg().GroupList()->GetItemCount(), 3);
  MacroLibrary saved;
  // A fresh library loaded from macro.xml proves the import was written to disk, not only kept in
  // memory.
  ASSERT_TRUE(saved.Load(dir / "macro.xml"));
  EXPECT_EQ(saved.groups(), library.groups()) << "the import is saved";
}

TEST_F(FileExchangeTest, ImportAppendsEveryGroupInFileOrder) {
  MakeGroups({1});
  Open();
  // An upper-case .MCR extension is still accepted on import.
  WriteBytes(dir / "two.MCR",
             "<?xml version=\"1.0\"?><macro><group name=\"x\"/><group name=\"y\"><item code=\"458757\" "
             "state=\"1\" delay=\"3\" name=\"B\"/></group></macro>");
  files = {Q(dir / "two.MCR")};
  Click("groupImport");
  ASSERT_EQ(library.GroupCount(), 3);
  EXPECT_EQ(library.GetGroup(1)->name, "x");
  // Decimal 458757 in the file is 0x70005, so codes are read as decimal numbers.
  EXPECT_EQ(*library.GetGroup(2), MacroGroup("y", {{0x70005, 1, 3, "B"}}));
  EXPECT_EQ(library.settings().group, 0) << "the current group stays";
}

TEST_F(FileExchangeTest, ImportedNamesNeverRepeatAGroupsName) {
  library.mutable_groups() = {MacroGroup("x"), MacroGroup("x (2)")};
  Open();
  WriteBytes(dir / "three.mcr",
             "<?xml version=\"1.0\"?><macro><group name=\"x\"/><group name=\"x\"/><group name=\"y\"/></macro>");
  files = {Q(dir / "three.mcr")};
  Click("groupImport");
  std::vector<std::string> names;
  for (const MacroGroup& g : library.groups()) names.push_back(g.name);
  // The first imported "x" clashes with "x" and "x (2)" and becomes "x (3)". The second "x" also
  // clashes with that new name and becomes "x (4)". So suffixes also count groups added earlier
  // from the same file, and "y" is kept as it is.
  EXPECT_EQ(names, (std::vector<std::string>{"x", "x (2)", "x (3)", "x (4)", "y"}));
}

// The file dialogs name the files in the interface's language.
TEST_F(FileExchangeTest, FilterNameFollowsTheLanguage) {
  EXPECT_EQ(macros::MacroFileFilterDescription(), QStringLiteral("Macro files"));
  ASSERT_TRUE(App().LoadTranslator(QStringLiteral("lang_cn")));
  EXPECT_EQ(macros::MacroFileFilterDescription(), QStringLiteral("mcr\u6587\u4EF6"));
  // Restores English so that later tests see the English filter name.
  ASSERT_TRUE(App().LoadTranslator(QStringLiteral("lang_en")));
}

TEST_F(FileExchangeTest, CancelledFileDialogsDoNothing) {
  MakeGroups({1});
  Open();
  // A snapshot of the saved macro file, compared after both cancelled prompts.
  const std::string saved = MacroFile();
  // With no queued answers, both prompts return as if cancelled.
  Click("groupImport");
  Click("groupExport");
  EXPECT_EQ(file_prompts, (std::vector<bool>{false, true}));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(MacroFile(), saved);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"macro.xml"});
}

struct RefusalCase {
  const char* name;
  const char* file;
  const char* bytes;
  MacroFileError error;
};
// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ImportRefusal : public FileExchangeTest, public ::testing::WithParamInterface<RefusalCase> {};

// A file that is not a macro file changes nothing and says why in one line.
TEST_P(ImportRefusal, ChangesNothingAndSaysWhy) {
  MakeGroups({2});
  Open();
  const std::string saved = MacroFile();
  WriteBytes(dir / GetParam().file, GetParam().bytes);
  files = {Q(dir / GetParam().file)};
  Click("groupImport");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(), MacroFileErrorText(GetParam().error));
  EXPECT_FALSE(messages[0].second.contains(QLatin1Char('\n')));
  EXPECT_EQ(library.GroupCount(), 1);
  EXPECT_EQ(Dlg().GroupList()->GetItemCount(), 1);
  EXPECT_EQ(MacroFile(), saved);
}

// The lambda names each instantiation after its case. OtherExtension holds valid content, so the
// extension alone refuses it. NoMacroRoot has a macro element, but not as the root.
// GroupWithoutName shows that one bad group refuses the whole file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRefusal,
    ::testing::Values(RefusalCase{"OtherExtension", "g.txt", "<macro><group name=\"g\"/></macro>", MacroFileError::kExtension},
                      RefusalCase{"NotXml", "g.mcr", "\x01\x02 not xml", MacroFileError::kNotXml},
                      RefusalCase{"NoMacroRoot", "g.mcr", "<config/><macro><group name=\"g\"/></macro>",
                                  MacroFileError::kNoMacroRoot},
                      RefusalCase{"NoGroups", "g.mcr", "<macro></macro>", MacroFileError::kNoGroups},
                      RefusalCase{"GroupWithoutName", "g.mcr", "<macro><group name=\"a\"/><group/></macro>",
                                  MacroFileError::kGroupWithoutName}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileExchangeTest, MissingFileIsRefused) {
  Open();
  // The file is never written, so reading it fails.
  files = {Q(dir / "gone.mcr")};
  Click("groupImport");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(), MacroFileErrorText(MacroFileError::kUnreadable));
}

TEST_F(FileExchangeTest, ExportWithoutASelectedGroupAsksForOne) {
  MakeGroups({1});
  Open();
  // Clearing the selection leaves export with nothing to write.
  Dlg().GroupList()->SetSel(-1);
  Click("groupExport");
  EXPECT_TRUE(file_prompts.empty()) << "no file dialog without something to export";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"macro.xml"});
}

TEST_F(FileExchangeTest, ExportThatCannotBeWrittenSaysSo) {
  MakeGroups({1});
  Open();
  // A directory at the chosen path makes the write fail. The check below shows the directory is
  // left in place, not replaced.
  std::filesystem::create_directory(dir / "taken.mcr");
  files = {Q(dir / "taken.mcr")};
  Click("groupExport");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second.toStdString(), kMacroFileWriteFailed);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.mcr"));
}

TEST_F(FileExchangeTest, ExportKeepsAnMcrExtensionInAnyCase) {
  MakeGroups({1});
  Open();
  // The two answers are taken by the two clicks in order.
  files = {Q(dir / "a.MCR"), Q(dir / "b.txt")};
  Click("groupExport");
  Click("groupExport");
  // A.MCR keeps its extension because the check ignores case. For b.txt, .mcr is appended and .txt
  // is not replaced.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.MCR", "b.txt.mcr", "macro.xml"}));
}

// The default prompts: the toolkit's file dialog with the macro filter,
// answered the way a person would, and its message box.
TEST_F(FileExchangeTest, DefaultPromptsUseTheFileDialogAndTheMessageBox) {
  MakeGroups({1});
  auto prompts = macros::DefaultMacroDialogPrompts();
  QString filter;
  // choose_file blocks in the dialog's modal loop, so this zero-delay timer runs inside that loop
  // while the dialog is active.
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    filter = dlg->nameFilters().join(QLatin1Char('|'));
    auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(Q(dir / "typed"));
    // Return in the name field accepts the dialog just as a person would.
    QTest::keyClick(name, Qt::Key_Return);
  });
  const std::optional<QString> chosen = prompts.choose_file(nullptr, true);
  EXPECT_EQ(filter, QStringLiteral("Macro files (*.mcr)"));
  ASSERT_TRUE(chosen);
  // Qt's dialog names files with forward slashes, also on Windows.
  EXPECT_EQ(*chosen, QDir::fromNativeSeparators(Q(dir / "typed.mcr")));

  QString shown;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    // The message box is a ui::SHostWnd, and its text is read from the child named msgtext.
    auto* host = dynamic_cast<ui::SHostWnd*>(box);
    ASSERT_NE(host, nullptr);
    if (ui::SWindow* text = host->FindChildByName(QStringLiteral("msgtext"))) shown = text->GetWindowText();
    // Closing the box ends its modal loop, so show_message returns.
    box->close();
  });
  prompts.show_message(nullptr, QStringLiteral("Import macros"), QStringLiteral("Not a macro file."));
  EXPECT_EQ(shown, QStringLiteral("Not a macro file."));
}

}  // namespace
}  // namespace kb::test
