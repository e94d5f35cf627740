#pragma once
// Attribute value readers shared by the extended controls. A value that
// cannot be read yields nothing, so the caller keeps its current setting.

#include <QPoint>
#include <QString>

#include <optional>

namespace kb::controls {

// Decimal ("12", "-3") or hexadecimal with a 0x prefix ("0x1A", "-0x10").
// A leading zero does not make the number octal. Surrounding blanks are
// allowed; anything else, or a value outside int, gives nothing.
std::optional<int> ParseDecOrHex(const QString& value);

// Two decimal integers separated by a comma ("4,2", "-1, 7").
std::optional<QPoint> ParseIntPair(const QString& value);

}  // namespace kb::controls
