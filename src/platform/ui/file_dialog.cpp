/*
 * Builds Qt filter strings and runs a non-native modal QFileDialog for opening or saving,
 * returning the first selected path or nothing.
 */
#include "platform/ui/file_dialog.h"

#include <QFileDialog>

namespace kb::ui {

QString MakeFileFilter(const QString& desc, const QString& pattern) {
  // A pattern of "*.txt; *.log;" becomes "*.txt" and "*.log" once trimmed. With no description,
  // the result is "*.txt *.log (*.txt *.log)".
  QStringList pats = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (QString& p : pats) p = p.trimmed();
  // Removes entries that were only spaces and became empty after trimming.
  pats.removeAll(QString());
  if (pats.isEmpty()) pats << QStringLiteral("*");
  return QStringLiteral("%1 (%2)").arg(desc.isEmpty() ? pats.join(QLatin1Char(' ')) : desc,
                                       pats.join(QLatin1Char(' ')));
}

namespace {

std::optional<QString> Run(QWidget* owner, const FileDialogOptions& opt, bool save) {
  QFileDialog dlg(owner, opt.title, opt.initialDir, MakeFileFilter(opt.filterDesc, opt.pattern));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // An open dialog accepts only existing files, while a save dialog accepts any name.
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (save && !opt.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(opt.defaultSuffix);
  dlg.setWindowModality(Qt::ApplicationModal);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dlg.selectedFiles();
  // A rejected dialog, or an accepted one with no path, gives nothing.
  if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
  return files.front();
}

}  // namespace

std::optional<QString> GetOpenFileName(QWidget* owner, const FileDialogOptions& opt) {
  return Run(owner, opt, false);
}

std::optional<QString> GetSaveFileName(QWidget* owner, const FileDialogOptions& opt) {
  return Run(owner, opt, true);
}

}  // namespace kb::ui
