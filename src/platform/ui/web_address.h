#pragma once
// Opening web addresses in the user's browser.

#include <QString>

namespace kb::ui {

// True when `address` (blanks around it ignored) is an absolute http:// or
// https:// address with a host: nothing else is handed to the desktop, so a
// setting cannot make the program open local files or run other handlers.
bool IsWebAddress(const QString& address);

// Opens `address` in the browser when IsWebAddress accepts it. False when it
// was refused or the desktop could not open it. The opening goes through
// SApplication::SetUrlOpener when one is set, else QDesktopServices.
bool OpenWebAddress(const QString& address);

}  // namespace kb::ui
