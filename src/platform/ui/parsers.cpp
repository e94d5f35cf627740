/*
 * Turns attribute strings from the UI definitions into positions, booleans, integers, colours and
 * fonts. On malformed input each parser falls back to a default (an empty spec, the fallback
 * integer, an invalid colour or the base font) instead of reporting an error.
 */
#include "platform/ui/app.h"
#include "platform/ui/swindow.h"

#include <QRegularExpression>

namespace kb::ui {

// For example, "10,-5,@100,@20" gives 10, 5 from the far edge, then sizes 100 and 20. '@' is
// recognised only in the third and fourth parts. A leading '-' marks the far edge, so a second '-'
// fails. Any bad part discards the whole spec.
PosSpec PosSpec::Parse(const QString& s) {
  PosSpec p;
  const QStringList parts = s.split(QLatin1Char(','));
  if (parts.size() != 2 && parts.size() != 4) return p;
  for (int i = 0; i < parts.size(); ++i) {
    QString t = parts[i].trimmed();
    Value& v = p.val[i];
    if (i >= 2 && t.startsWith(QLatin1Char('@'))) {
      v.isSize = true;
      t.remove(0, 1);
    } else if (t.startsWith(QLatin1Char('-'))) {
      v.fromFar = true;
      t.remove(0, 1);
    }
    bool ok = false;
    v.v = t.toInt(&ok);
    if (!ok || v.v < 0) return PosSpec{};
  }
  p.count = static_cast<int>(parts.size());
  return p;
}

// Everything except empty, "0", "false" and "no", in any case, counts as true, including "off".
bool ParseBool(const QString& v) {
  const QString t = v.trimmed().toLower();
  return !(t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("false") ||
           t == QLatin1String("no"));
}

int ParseInt(const QString& v, int fallback) {
  bool ok = false;
  const QString t = v.trimmed();
  // Base 0 follows C prefixes, so "0x1F" gives 31.
  const int r = t.toInt(&ok, 0);
  return ok ? r : fallback;
}

QColor ParseColor(const QString& raw) {
  QString v = raw.trimmed();
  if (v.startsWith(QLatin1String("@color/"))) {
    const SApplication* app = SApplication::Get();
    // The seven-character prefix is stripped and the rest is looked up as a named colour.
    return app ? app->GetColor(v.mid(7)) : QColor();
  }
  static const QRegularExpression rgb(
      QStringLiteral("^rgba?\\((\\d+),(\\d+),(\\d+)(?:,(\\d+))?\\)$"),
      QRegularExpression::CaseInsensitiveOption);
  // Spaces are removed first, so "rgba(1, 2, 3, 4)" matches. The alpha is 255 when absent.
  if (auto m = rgb.match(v.remove(QLatin1Char(' '))); m.hasMatch()) {
    const int a = m.captured(4).isEmpty() ? 255 : m.captured(4).toInt();
    return QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), a);
  }
  // With alpha the layer's order is #rgba / #rrggbbaa; Qt's own reading of
  // eight digits would take them as #aarrggbb and it has no #rgba at all.
  if (v.startsWith(QLatin1Char('#')) && (v.size() == 9 || v.size() == 5)) {
    bool ok = false;
    uint x = v.mid(1).toUInt(&ok, 16);
    if (!ok) return {};
    // For example, "#1234" becomes 0x11223344: red 0x11, green 0x22, blue 0x33, alpha 0x44.
    if (v.size() == 5)  // each digit doubled: #rgba is #rrggbbaa
      x = ((x >> 12) & 0xF) * 0x11000000u + ((x >> 8) & 0xF) * 0x110000u + ((x >> 4) & 0xF) * 0x1100u +
          (x & 0xF) * 0x11u;
    return QColor((x >> 24) & 0xFF, (x >> 16) & 0xFF, (x >> 8) & 0xFF, x & 0xFF);
  }
  // #rgb, #rrggbb and colour names are left to QColor's own parser.
  QColor c(v);
  return c.isValid() ? c : QColor();
}

QFont ParseFont(const QString& v, const QFont& base) {
  QFont f = base;
  // Comma-separated key:value pairs. Parts without a colon and unknown keys are ignored, and a
  // later key overrides an earlier one.
  for (const QString& part : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const int colon = part.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    const QString key = part.left(colon).trimmed().toLower();
    const QString val = part.mid(colon + 1).trimmed();
    if (key == QLatin1String("face")) f.setFamily(val);
    else if (key == QLatin1String("size")) f.setPixelSize(std::max(1, ParseInt(val, 12)));
    else if (key == QLatin1String("bold")) f.setBold(ParseBool(val));
    else if (key == QLatin1String("italic")) f.setItalic(ParseBool(val));
    else if (key == QLatin1String("underline")) f.setUnderline(ParseBool(val));
  }
  return f;
}

}  // namespace kb::ui
