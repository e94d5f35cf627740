#pragma once
// Host windows built from a layout resource, and modal host dialogs.
//
// Layout file: the root element (any name, e.g. <soui>) carries the host's
// attributes: title, size="w,h" (or width/height), trCtx (translation
// context), icon ("ICON:ICON_LOGO"), resizable, frameless, caption. Its
// children are the controls; a <root> child, when present, holds them
// instead and its attributes apply to the host as a control.
// <include src="LAYOUT:x"/> inserts the children of another layout's root
// at that place.
//
// Frame: layouts draw their own title bar and frame buttons, so a host is
// frameless by default (frameless="0" keeps the system frame) and its
// background is translucent, so that where the skin is transparent (rounded
// corners) the desktop shows through. A frameless host is still a top-level
// Qt::Window: it keeps its taskbar entry and can be minimised. It is moved
// by dragging its caption: caption="l,t,r,b" in the "pos" notation of
// controls, default "0,0,-0,40" (the top 40 pixels). A left press there on
// the host's own background or on a control that does not take the press
// (static text, images, panels) starts the move; buttons and other
// interactive controls keep their presses. The title is translated with the
// host's trCtx and again on every language change.
//
// Messages: SendMessage/PostMessage deliver (msg, wParam, lParam) to
// HandleMessage on the UI thread; PostMessage may be called from any thread.
// Defaults: kWmInitDialog calls OnInitDialog; kWmClose destroys the window;
// kWmDestroy hides it and ends the message loop when it is the main window;
// kWmSysCommand minimises, maximises or restores.

#include "platform/os/window_cover.h"
#include "platform/ui/swindow.h"
#include "platform/ui/timeline.h"

#include <QEventLoop>
#include <QLabel>
#include <QSocketNotifier>
#include <QPoint>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace kb::ui {

class SShellNotifyIcon;

class SHostWnd : public SWindow {
  KB_UI_CLASS(SHostWnd, SWindow, "hostwnd")
 public:
  explicit SHostWnd(QString layoutRes = {});
  ~SHostWnd() override;

  // Builds the control tree from the layout (parent: owner window, may be
  // null). False when the layout cannot be read.
  bool Create(QWidget* parent = nullptr);
  bool IsCreated() const { return m_created; }
  // Builds from a layout given as XML text (tests, embedded defaults).
  bool CreateFromXml(const QByteArray& xml, QWidget* parent = nullptr);
  const QString& GetLayoutName() const { return m_layoutRes; }
  QString GetTrCtx() const { return m_trCtx; }

  // Messages.
  std::intptr_t SendMessage(std::uint32_t msg, MsgParam wp = 0, MsgLParam lp = 0);
  void PostMessage(std::uint32_t msg, MsgParam wp = 0, MsgLParam lp = 0);
  virtual bool HandleMessage(std::uint32_t msg, MsgParam wp, MsgLParam lp, std::intptr_t& result);
  virtual int OnInitDialog() { return 0; }
  void DestroyWindow();
  void CenterWindow();
  void ShowWindow(bool show) { show ? (void)showNormal() : hide(); }

  // Hides the window to the tray when `tray` sits in a desktop tray, from
  // where a click brings it back; otherwise (no tray control, or a desktop
  // without a tray) minimises it, since a hidden window without a tray icon
  // could never be shown again. True when it was hidden to the tray.
  bool HideToTrayOrMinimise(SShellNotifyIcon* tray);
  // Shows the window normally and brings it forward, then the modal dialog
  // running over it, if any: while one runs it is the only window that
  // takes input, so it must come back too.
  void ShowAndActivate();

  // Title: the source text, translated in the host's trCtx unless
  // `translate` is false; a language change translates it again.
  void SetTitle(const QString& text, bool translate = true);
  QString GetTitleSource() const { return m_titleSrc; }
  void OnLanguageChanged() override;

  // Frame and caption (see the top of this file).
  bool IsFrameless() const { return m_frameless; }
  QRect GetCaptionRect() const;  // in window coordinates, at the current size
  // Starts the window system's own move of `window` (snapping, edge rules);
  // false when the platform cannot, and the host then follows the pointer
  // itself. The default calls QWindow::startSystemMove; tests replace it.
  using SystemMoveFn = std::function<bool(QWindow*)>;
  void SetSystemMove(SystemMoveFn fn);

  // Events from the controls that nobody handled. The default walks the
  // handlers added with MapEvent, in the order added, and stops at the
  // first that returns true.
  virtual bool OnEvent(EventArgs& e);
  void MapEvent(int evtId, const QString& name, EventHandler fn);
  void MapEvent(int evtId, int idFirst, int idLast, EventHandler fn);

  STimeline& Timeline() { return m_timeline; }
  // Where the window system can tell that other windows cover this one
  // whole, `watch` makes a watch for a native window id; the host keeps
  // one for its native window as it stands whenever it is shown, and its
  // animations rest while it is covered. A lost window system ends the
  // watch with the window taken as seen.
  using CoverWatchFactory = std::function<std::unique_ptr<os::WindowCover>(std::uint64_t native_window)>;
  void SetCoverWatch(CoverWatchFactory watch);

  // In-window notice strip at the bottom edge: used for tray balloons when
  // the desktop has no tray, and for what the user must not miss. Hidden
  // again after `ms` milliseconds, or with `ms` 0 when clicked. Texts shown
  // while a lasting one stands are added below it.
  void ShowNotice(const QString& text, int ms = 5000);
  QString GetNoticeText() const;
  bool IsNoticeVisible() const;

  // The message loop run by SApplication::Run ends with this code.
  void SetMainLoop(QEventLoop* loop) { m_mainLoop = loop; }

 protected:
  bool BuildFromDocument(const pugi::xml_node& root, QWidget* parent);
  // Sets the window flags for a top-level window of `type` (Qt::Window or
  // Qt::Dialog) under `parent`, frameless when the layout asks for it.
  void SetTopLevel(QWidget* parent, Qt::WindowType type);
  void OnPaint(QPainter& p) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  // Follows whether the window can be seen (its native window's exposure).
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct MappedHandler {
    int evtId;
    QString name;
    int idFirst;
    int idLast;
    EventHandler fn;
  };
  // Caption drag: pressed, then either moved by the system (or held in
  // place) or following the pointer by hand.
  enum class Drag { kNone, kPressed, kHeld, kManual };
  QString m_layoutRes;
  QString m_trCtx;
  QString m_titleSrc;
  bool m_titleTranslate = true;
  bool m_frameless = true;
  PosSpec m_caption;
  SystemMoveFn m_systemMove;
  Drag m_drag = Drag::kNone;
  QPoint m_dragPressGlobal;
  QPoint m_dragStartPos;
  bool m_created = false;
  bool m_destroyed = false;
  std::vector<MappedHandler> m_handlers;
  STimeline m_timeline;
  void WatchCover();
  void ReadCover();
  CoverWatchFactory m_coverFactory;
  std::unique_ptr<os::WindowCover> m_cover;
  std::uint64_t m_coverWindow = 0;  // native window m_cover watches
  QSocketNotifier* m_coverNotifier = nullptr;
  QLabel* m_notice = nullptr;
  QTimer m_noticeTimer;
  QEventLoop* m_mainLoop = nullptr;
};

// Modal dialog: DoModal shows it modally, sends kWmInitDialog and returns
// the code given to EndDialog (kIdCancel when closed from the frame).
class SHostDialog : public SHostWnd {
  KB_UI_CLASS(SHostDialog, SHostWnd, "hostdialog")
 public:
  explicit SHostDialog(QString layoutRes = {}) : SHostWnd(std::move(layoutRes)) {}
  int DoModal(QWidget* parent = nullptr);
  void EndDialog(int code);
  bool IsModalRunning() const { return m_loop != nullptr; }
  // Whether any modal dialog's loop runs now.
  static bool AnyModalRunning();
  // A running modal dialog is not minimised on its own: out of sight it
  // would still block every other window of the program.
  bool HandleMessage(std::uint32_t msg, MsgParam wp, MsgLParam lp, std::intptr_t& result) override;

 protected:
  void closeEvent(QCloseEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  QEventLoop* m_loop = nullptr;
  int m_result = kIdCancel;
};

}  // namespace kb::ui
