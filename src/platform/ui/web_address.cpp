/*
 * Accepts only absolute http or https addresses with a host. Accepted addresses are opened through
 * the application's URL opener when one is set, else through QDesktopServices.
 */
#include "platform/ui/web_address.h"

#include "platform/ui/app.h"

#include <QDesktopServices>
#include <QUrl>

namespace kb::ui {
namespace {

QUrl WebUrl(const QString& address) {
  // Surrounding blanks are trimmed; strict mode rejects malformed input instead of correcting it.
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  // Relative or hostless addresses are refused.
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString scheme = url.scheme();  // QUrl keeps schemes in lower case
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
  return url;
}

}  // namespace

bool IsWebAddress(const QString& address) { return WebUrl(address).isValid(); }

bool OpenWebAddress(const QString& address) {
  const QUrl url = WebUrl(address);
  if (!url.isValid()) return false;
  if (const SApplication* app = SApplication::Get(); app && app->GetUrlOpener())
    return app->GetUrlOpener()(url);
  return QDesktopServices::openUrl(url);
}

}  // namespace kb::ui
