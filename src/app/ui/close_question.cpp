/*
 * Asks, remembers and reads back what closing the main window does. A modal dialog built from a
 * layout ends with one of two answer codes, which AskOnClose turns into a CloseAnswer; Escape or
 * any other ending gives no answer. A remembered choice is kept as one word in a file in the data
 * folder and read back as tray or quit.
 */
#include "app/ui/close_question.h"

#include <QKeyEvent>

#include <fstream>
#include <string>

#include "platform/os/atomic_file.h"
#include "platform/os/file_checks.h"
#include "platform/ui/host_wnd.h"

namespace kb::app {
namespace {

// Dialog result codes; any other code DoModal returns, such as the cancel Escape gives, means no
// answer.
constexpr int kAnswerTray = 100;
constexpr int kAnswerQuit = 101;
constexpr int kQuestionIconState = 1;  // the message icons' question mark

class CloseQuestionDlg : public ui::SHostDialog {
 public:
  CloseQuestionDlg() : ui::SHostDialog(QStringLiteral("LAYOUT:close_question")) {}

  int OnInitDialog() override {
    if (SWindow* icon = FindChildByName(QStringLiteral("close_icon"))) icon->SetSkinState(kQuestionIconState);
    dont_ask_ = FindChildByName(QStringLiteral("chk_dont_ask"));
    Answer("btn_tray", kAnswerTray);
    Answer("btn_quit", kAnswerQuit);
    // Enter keeps the program running: quitting loses the assignments.
    if (SWindow* tray = FindChildByName(QStringLiteral("btn_tray"))) {
      tray->setFocusPolicy(Qt::StrongFocus);
      tray->setFocus();
    }
    return 0;
  }
  // False also when the layout has no such checkbox.
  bool DontAskAgain() const { return dont_ask_ && dont_ask_->IsChecked(); }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      EndDialog(ui::kIdCancel);
      return;
    }
    ui::SHostDialog::keyPressEvent(e);
  }

 private:
  // A button the layout lacks is skipped, so that answer can never be given.
  void Answer(const char* name, int code) {
    if (SWindow* button = FindChildByName(QString::fromLatin1(name)))
      button->SubscribeEvent(ui::kEvtCmd, [this, code](ui::EventArgs&) {
        EndDialog(code);
        return true;
      });
  }
  SWindow* dont_ask_ = nullptr;
};

}  // namespace

std::optional<CloseChoice> RememberedCloseChoice(const std::filesystem::path& data_folder) {
  const std::filesystem::path file = data_folder / kCloseChoiceFileName;
  // An empty folder would turn the path into a bare file name relative to the working directory,
  // so it counts as nothing kept.
  if (data_folder.empty() || !os::IsPlainFile(file)) return std::nullopt;
  std::ifstream in(file);
  std::string word;
  in >> word;
  if (word == "tray") return CloseChoice::kTray;
  if (word == "quit") return CloseChoice::kQuit;
  return std::nullopt;
}

bool RememberCloseChoice(const std::filesystem::path& data_folder, CloseChoice choice) {
  if (data_folder.empty()) return false;
  return os::WriteFileAtomically(data_folder / kCloseChoiceFileName,
                                 choice == CloseChoice::kTray ? "tray\n" : "quit\n");
}

std::optional<CloseAnswer> AskOnClose(QWidget* owner) {
  CloseQuestionDlg dlg;
  // The default CloseAnswer is tray, not remembered.
  if (!dlg.Create(owner)) return CloseAnswer{};  // no layout: the safe default
  const int code = dlg.DoModal(owner);
  if (code != kAnswerTray && code != kAnswerQuit) return std::nullopt;
  return CloseAnswer{code == kAnswerTray ? CloseChoice::kTray : CloseChoice::kQuit, dlg.DontAskAgain()};
}

}  // namespace kb::app
