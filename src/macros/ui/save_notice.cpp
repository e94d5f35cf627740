/*
 * Keeps a process-wide set of paths already reported, guarded by one mutex, so TellSaveFailed
 * shows its notice once per path and ForgetToldSaveFailures empties the set for a fresh start.
 */
#include "macros/ui/save_notice.h"

#include <QDir>
#include <QString>

#include <mutex>
#include <set>

#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"

namespace kb::macros {
namespace {

std::mutex told_mutex;
std::set<std::filesystem::path>& Told() {
  static std::set<std::filesystem::path> told;
  return told;
}

}  // namespace

void TellSaveFailed(ui::SWindow* window, const std::filesystem::path& file) {
  if (file.empty()) return;
  {
    std::lock_guard lock(told_mutex);
    // The path counts as told before the host is checked, so a failure with no window to show it
    // in is never reported for that path later.
    if (!Told().insert(file).second) return;
  }
  ui::SHostWnd* host = window ? window->GetHostWnd() : nullptr;
  if (!host) return;
  const QString source = QString::fromUtf8(kSaveFailedText);
  const ui::SApplication* app = ui::SApplication::Get();
  const QString text = (app ? app->Translate(QString(), source) : source)
                           .arg(QDir::toNativeSeparators(QString::fromStdString(file.string())));
  host->ShowNotice(text, 0);
}

void ForgetToldSaveFailures() {
  std::lock_guard lock(told_mutex);
  Told().clear();
}

}  // namespace kb::macros
