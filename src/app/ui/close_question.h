#pragma once
// What closing the main window does while keys are assigned in the program:
// those keys stop working when it ends, so the window asks whether to keep
// running in the tray (the default) or to quit. "Don't ask again" keeps the
// answer in the data folder (file `on-close`), as the language is kept.

#include <QString>

#include <filesystem>
#include <optional>

class QWidget;

namespace kb::app {

inline constexpr char kCloseChoiceFileName[] = "on-close";

enum class CloseChoice { kTray, kQuit };

struct CloseAnswer {
  CloseChoice choice = CloseChoice::kTray;
  bool remember = false;  // "Don't ask again"
};

// The answer kept in `data_folder`; none when nothing (or nothing readable)
// is kept there.
std::optional<CloseChoice> RememberedCloseChoice(const std::filesystem::path& data_folder);
// Keeps `choice`; false when the folder cannot be written (the next close
// then asks again).
bool RememberCloseChoice(const std::filesystem::path& data_folder, CloseChoice choice);

// The question as a modal dialog ("LAYOUT:close_question") over `owner`;
// none when the user closed it without answering (the window stays).
std::optional<CloseAnswer> AskOnClose(QWidget* owner);

}  // namespace kb::app
