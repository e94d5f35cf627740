/*
 * Turns attribute text into integers and points, returning nothing for malformed or out-of-range
 * input.
 */
#include "controls/attr_parse.h"

#include <QStringList>

#include <limits>

namespace kb::controls {

// Reads an optional sign, then an optional 0x, then digits as an unsigned magnitude, and checks it
// against the int limit for that sign.
std::optional<int> ParseDecOrHex(const QString& value) {
  QString t = value.trimmed();
  bool negative = false;
  if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
    negative = t.front() == QLatin1Char('-');
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    t.remove(0, 2);
  }
  // toULongLong would accept blanks or a second sign after the first one.
  if (t.isEmpty() || !t.front().isLetterOrNumber()) return std::nullopt;
  bool ok = false;
  const qulonglong magnitude = t.toULongLong(&ok, base);
  if (!ok) return std::nullopt;
  // The limit is 2147483648 when negative and 2147483647 otherwise, so "-0x80000000" gives INT_MIN
  // while "0x80000000" gives nothing.
  const long long limit = negative ? -static_cast<long long>(std::numeric_limits<int>::min())
                                   : std::numeric_limits<int>::max();
  if (magnitude > static_cast<qulonglong>(limit)) return std::nullopt;
  const long long v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return static_cast<int>(v);
}

std::optional<QPoint> ParseIntPair(const QString& value) {
  const QStringList parts = value.split(QLatin1Char(','));
  // Exactly one comma is allowed: "1,2,3" gives nothing. Each side is trimmed, and toInt fails on
  // text or overflow.
  if (parts.size() != 2) return std::nullopt;
  bool okX = false, okY = false;
  const int x = parts[0].trimmed().toInt(&okX, 10);
  const int y = parts[1].trimmed().toInt(&okY, 10);
  if (!okX || !okY) return std::nullopt;
  return QPoint(x, y);
}

}  // namespace kb::controls
