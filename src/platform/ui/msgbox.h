#pragma once
// Modal message box built from the layout "LAYOUT:SYS_XML_MSGBOX" (the
// program's own when its resources hold one, else the embedded default).
// The layout's controls: msgtitle (caption), msgicon (skin with states
// info, question, warning, error), msgtext, btnSwitch (a tab control with
// one page per button count, 1 to 3, each page naming its buttons button1st,
// button2nd, button3rd). Without btnSwitch the buttons are found anywhere
// and the unused ones hidden.

#include <QString>

class QWidget;

namespace kb::ui {

inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbYesNoCancel = 0x3;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
// The second button has the focus, so Enter does not confirm (for questions
// whose first answer destroys something).
inline constexpr unsigned kMbDefButton2 = 0x100;

// Returns kIdOk, kIdCancel, kIdYes or kIdNo; kIdCancel when closed from the
// frame; Escape answers Cancel (No without a Cancel button, OK alone).
// The box grows to show its whole text, wrapped. 0 when no message box
// layout can be loaded.
int SMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type);

}  // namespace kb::ui
