#pragma once
// Events raised by controls and the window messages understood by host
// windows. Event ids are plain integers so that a control class may define
// its own (for instance 10000500 for an Enter key event) and subscribers
// use it like any built-in one.

#include <QString>

#include <cstdint>
#include <functional>

namespace kb::ui {

class SWindow;

enum EventId : int {
  kEvtCmd = 10000,            // click on a clickable control, row click
  kEvtMouseHover = 10010,     // pointer entered the control
  kEvtMouseLeave = 10011,     // pointer left the control
  kEvtCBSelChange = 10200,    // combobox selection changed
  kEvtSliderPos = 10300,      // slider position changed
  kEvtTabSelChanged = 10400,  // tab control selection changed
  kEvtTabItemHover = 10401,   // pointer entered a tab head
  kEvtTabItemLeave = 10402,   // pointer left a tab head
  kEvtRENotify = 10500,       // edit notification (code 768: text changed)
  kEvtLVSelChanged = 10600,   // list view selection changed
  kEvtHeaderClick = 10700,    // multi-column list header item clicked
  kEvtTrayNotify = 10800,     // tray icon clicked
};

// Edit notification code carried by kEvtRENotify when the text changed.
inline constexpr int kEnChange = 768;

struct EventArgs {
  EventArgs(SWindow* s, int evtId) : id(evtId), sender(s) {}
  virtual ~EventArgs() = default;
  int id;
  SWindow* sender;
  int idFrom = 0;         // sender's control id, filled in when fired
  QString nameFrom;       // sender's control name, filled in when fired
  bool handled = false;   // a subscriber or handler took the event
  bool bubbleUp = true;   // unhandled events go on to the host window
};

struct EventCmd : EventArgs {
  explicit EventCmd(SWindow* s) : EventArgs(s, kEvtCmd) {}
};
struct EventMouseHover : EventArgs {
  explicit EventMouseHover(SWindow* s) : EventArgs(s, kEvtMouseHover) {}
};
struct EventMouseLeave : EventArgs {
  explicit EventMouseLeave(SWindow* s) : EventArgs(s, kEvtMouseLeave) {}
};
struct EventCBSelChange : EventArgs {
  EventCBSelChange(SWindow* s, int sel) : EventArgs(s, kEvtCBSelChange), nCurSel(sel) {}
  int nCurSel;
};
struct EventSliderPos : EventArgs {
  EventSliderPos(SWindow* s, int pos) : EventArgs(s, kEvtSliderPos), nPos(pos) {}
  int nPos;
};
struct EventTabSelChanged : EventArgs {
  EventTabSelChanged(SWindow* s, int oldSel, int newSel)
      : EventArgs(s, kEvtTabSelChanged), uOldSel(oldSel), uNewSel(newSel) {}
  int uOldSel;
  int uNewSel;
};
struct EventTabItem : EventArgs {  // kEvtTabItemHover or kEvtTabItemLeave
  EventTabItem(SWindow* s, int evtId, int item) : EventArgs(s, evtId), iItem(item) {}
  int iItem;
};
struct EventRENotify : EventArgs {
  EventRENotify(SWindow* s, int code) : EventArgs(s, kEvtRENotify), iNotify(code) {}
  int iNotify;
};
struct EventLVSelChanged : EventArgs {
  EventLVSelChanged(SWindow* s, int oldSel, int newSel)
      : EventArgs(s, kEvtLVSelChanged), iOldSel(oldSel), iNewSel(newSel) {}
  int iOldSel;
  int iNewSel;
};
struct EventHeaderClick : EventArgs {
  EventHeaderClick(SWindow* s, int item) : EventArgs(s, kEvtHeaderClick), iItem(item) {}
  int iItem;
};
struct EventTrayNotify : EventArgs {
  enum Reason { kLeftClick, kRightClick, kDoubleClick };
  EventTrayNotify(SWindow* s, Reason r) : EventArgs(s, kEvtTrayNotify), reason(r) {}
  Reason reason;
};

// A subscriber returns true when it handled the event.
using EventHandler = std::function<bool(EventArgs&)>;

// Window messages (Windows numbering, so handlers read familiarly).
using MsgParam = std::uintptr_t;
using MsgLParam = std::intptr_t;
inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmInitDialog = 0x0110;
inline constexpr std::uint32_t kWmCommand = 0x0111;
inline constexpr std::uint32_t kWmSysCommand = 0x0112;
inline constexpr std::uint32_t kWmUser = 0x0400;
inline constexpr MsgParam kScMinimize = 0xF020;
inline constexpr MsgParam kScMaximize = 0xF030;
inline constexpr MsgParam kScRestore = 0xF120;

// Dialog results of the message box and of modal dialogs.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

}  // namespace kb::ui
