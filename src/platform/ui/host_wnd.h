#pragma once
// Host windows built from a layout resource, and modal host dialogs.
//
// Layout file: the root element (any name, e.g. <soui>) carries the host's
// attributes: title, size="w,h" (or width/height), trCtx (translation
// context), icon ("ICON:ICON_LOGO"), resizable. Its children are the
// controls; a <root> child, when present, holds them instead and its
// attributes apply to the host as a control. <include src="LAYOUT:x"/>
// inserts the children of another layout's root at that place.
//
// Messages: SendMessage/PostMessage deliver (msg, wParam, lParam) to
// HandleMessage on the UI thread; PostMessage may be called from any thread.
// Defaults: kWmInitDialog calls OnInitDialog; kWmClose destroys the window;
// kWmDestroy hides it and ends the message loop when it is the main window;
// kWmSysCommand minimises, maximises or restores.

#include "platform/ui/swindow.h"
#include "platform/ui/timeline.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <optional>

namespace kb::ui {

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

  // Events from the controls that nobody handled. The default walks the
  // handlers added with MapEvent, in the order added, and stops at the
  // first that returns true.
  virtual bool OnEvent(EventArgs& e);
  void MapEvent(int evtId, const QString& name, EventHandler fn);
  void MapEvent(int evtId, int idFirst, int idLast, EventHandler fn);

  STimeline& Timeline() { return m_timeline; }

  // In-window notice strip at the bottom edge: used for tray balloons when
  // the desktop has no tray. Hidden again after `ms` milliseconds.
  void ShowNotice(const QString& text, int ms = 5000);
  QString GetNoticeText() const;
  bool IsNoticeVisible() const;

  // The message loop run by SApplication::Run ends with this code.
  void SetMainLoop(QEventLoop* loop) { m_mainLoop = loop; }

 protected:
  bool BuildFromDocument(const pugi::xml_node& root, QWidget* parent);
  void closeEvent(QCloseEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  struct MappedHandler {
    int evtId;
    QString name;
    int idFirst;
    int idLast;
    EventHandler fn;
  };
  QString m_layoutRes;
  QString m_trCtx;
  bool m_created = false;
  bool m_destroyed = false;
  std::vector<MappedHandler> m_handlers;
  STimeline m_timeline;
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

 protected:
  void closeEvent(QCloseEvent*) override;

 private:
  QEventLoop* m_loop = nullptr;
  int m_result = kIdCancel;
};

}  // namespace kb::ui
