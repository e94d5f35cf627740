#pragma once
// The standard open and save file dialogs (Qt's own dialogs, so they look
// the same everywhere and can be driven in tests).

#include <QString>

#include <optional>

class QWidget;

namespace kb::ui {

struct FileDialogOptions {
  QString title;
  QString filterDesc;   // e.g. "mcr文件(mcr)"
  QString pattern;      // e.g. "*.mcr;" (';'-separated)
  QString initialDir;
  QString defaultSuffix;  // added to a typed name without one (save only)
};

// Qt filter text from a description and a ';'-separated pattern list:
// ("mcr文件(mcr)", "*.mcr;") -> "mcr文件(mcr) (*.mcr)".
QString MakeFileFilter(const QString& desc, const QString& pattern);

// The chosen path, or nothing when cancelled. The save dialog asks before
// overwriting an existing file.
std::optional<QString> GetOpenFileName(QWidget* owner, const FileDialogOptions& opt);
std::optional<QString> GetSaveFileName(QWidget* owner, const FileDialogOptions& opt);

}  // namespace kb::ui
