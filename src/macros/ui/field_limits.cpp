/*
 * Parses numbers typed into the macro dialog's fields and shows a translated notice when one had
 * to be limited.
 */
#include "macros/ui/field_limits.h"

#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"

namespace kb::macros {

FieldNumber ReadFieldNumber(const QString& text, std::uint32_t max) {
  FieldNumber n;
  qsizetype at = 0;
  while (at < text.size() && text[at].isSpace()) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+')))
    negative = text[at++] == QLatin1Char('-');
  std::uint64_t value = 0;
  for (; at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); ++at) {
    n.read = true;
    value = value * 10 + static_cast<std::uint64_t>(text[at].unicode() - u'0');
    // Stopping at the first value beyond max keeps it below ten times a 32-bit number, so it
    // cannot overflow; "5000000" with max 3600000 gives 3600000, clamped.
    if (value > max) {
      n.clamped = true;
      value = max;
      break;
    }
  }
  // A minus sign yields 0, marked clamped unless the digits were all zero.
  if (negative && value > 0) {
    n.clamped = true;
    value = 0;
  }
  n.value = static_cast<std::uint32_t>(value);
  return n;
}

void TellLimit(ui::SWindow* field, const char* text) {
  ui::SHostWnd* host = field ? field->GetHostWnd() : nullptr;
  if (!host) return;
  const QString source = QString::fromUtf8(text);
  const ui::SApplication* app = ui::SApplication::Get();
  // Without an application object the text is shown untranslated.
  host->ShowNotice(app ? app->Translate(QString(), source) : source);
}

}  // namespace kb::macros
