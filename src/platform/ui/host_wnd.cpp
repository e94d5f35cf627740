#include "platform/ui/host_wnd.h"

#include "platform/ui/app.h"
#include "platform/ui/layout.h"
#include "platform/ui/tray.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <pugixml.hpp>

#include <algorithm>

namespace kb::ui {
namespace {

// The caption strip when the layout names none: room for a title and the
// frame buttons.
constexpr char kDefaultCaption[] = "0,0,-0,40";

}  // namespace

SHostWnd::SHostWnd(QString layoutRes)
    : m_layoutRes(std::move(layoutRes)),
      m_caption(PosSpec::Parse(QLatin1String(kDefaultCaption))),
      m_systemMove([](QWindow* w) { return w && w->startSystemMove(); }) {
  if (SApplication* app = SApplication::Get()) app->AddHost(this);
  m_noticeTimer.setSingleShot(true);
  QObject::connect(&m_noticeTimer, &QTimer::timeout, [this] {
    if (m_notice) m_notice->hide();
  });
}

SHostWnd::~SHostWnd() {
  // Controls go first, while this window and its timeline still exist, so
  // that they can unregister from the timeline in their destructors.
  while (!GetChildren().empty()) delete GetChildren().back();
  if (SApplication* app = SApplication::Get()) app->RemoveHost(this);
  // The notifier goes before the watch that owns its descriptor.
  delete m_coverNotifier;
}

bool SHostWnd::Create(QWidget* parent) {
  const SApplication* app = SApplication::Get();
  pugi::xml_document doc;
  if (!app || !app->LoadXmlDocument(doc, m_layoutRes)) return false;
  return BuildFromDocument(doc.document_element(), parent);
}

bool SHostWnd::CreateFromXml(const QByteArray& xml, QWidget* parent) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()))) return false;
  return BuildFromDocument(doc.document_element(), parent);
}

bool SHostWnd::BuildFromDocument(const pugi::xml_node& root, QWidget* parent) {
  if (!root || m_created) return false;
  m_frameless = root.attribute("frameless").as_bool(true);
  if (pugi::xml_attribute cap = root.attribute("caption"); cap) {
    const PosSpec spec = PosSpec::Parse(QString::fromUtf8(cap.value()));
    // Anything but four values would make the caption the whole window.
    m_caption = spec.count == 4 ? spec : PosSpec{};
  }
  SetTopLevel(parent, Qt::Window);
  m_trCtx = QString::fromUtf8(root.attribute("trCtx").value());
  const SApplication* app = SApplication::Get();
  // The images decode beside the building of the controls.
  if (app) app->PrefetchImages(root);
  QSize size(root.attribute("width").as_int(0), root.attribute("height").as_int(0));
  if (const auto s = QString::fromUtf8(root.attribute("size").value()).split(QLatin1Char(','));
      s.size() == 2)
    size = QSize(ParseInt(s[0]), ParseInt(s[1]));
  if (size.isValid() && !size.isEmpty()) resize(size);
  if (!root.attribute("resizable").as_bool(true) && size.isValid()) setFixedSize(size);
  if (pugi::xml_attribute icon = root.attribute("icon"); icon && app)
    setWindowIcon(app->LoadIcon(QString::fromUtf8(icon.value())));
  const QString title = QString::fromUtf8(root.attribute("title").value());
  m_created = true;  // the tree below may look up the host already
  pugi::xml_node body = root.child("root");
  InitFromXml(this, body ? body : root);
  SetTitle(title);
  UpdateChildrenPosition();
  return true;
}

void SHostWnd::SetTopLevel(QWidget* parent, Qt::WindowType type) {
  Qt::WindowFlags flags = type;
  if (m_frameless) {
    // The system menu and minimise hints keep the taskbar's minimise and
    // close working on a window without a frame.
    flags |= Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
  }
  setParent(parent, flags);
  // Only a window of its own shows the desktop through its rounded corners:
  // a translucent window owned by another (a dialog) reaches the screen with
  // every pixel transparent, on X11 with or without a compositor, and the
  // user faces an invisible modal dialog. Owned windows stay opaque.
  setAttribute(Qt::WA_TranslucentBackground, m_frameless && !parent);
}

void SHostWnd::SetTitle(const QString& text, bool translate) {
  m_titleSrc = text;
  m_titleTranslate = translate;
  setWindowTitle(translate ? Tr(text) : text);
}

void SHostWnd::OnLanguageChanged() {
  SWindow::OnLanguageChanged();
  setWindowTitle(m_titleTranslate ? Tr(m_titleSrc) : m_titleSrc);
}

QRect SHostWnd::GetCaptionRect() const {
  if (m_caption.count != 4) return {};
  return m_caption.Resolve(size(), QSize());
}

void SHostWnd::SetSystemMove(SystemMoveFn fn) { m_systemMove = std::move(fn); }

bool SHostWnd::HideToTrayOrMinimise(SShellNotifyIcon* tray) {
  if (tray && tray->IsInDesktopTray()) {
    hide();
    return true;
  }
  showMinimized();
  return false;
}

namespace {
// Modal dialogs whose loop runs, innermost last. Kept here rather than
// asked of Qt: a hidden dialog leaves Qt's modal stack although its loop
// still holds the program.
std::vector<SHostDialog*>& RunningDialogs() {
  static std::vector<SHostDialog*> running;
  return running;
}
}  // namespace

bool SHostDialog::AnyModalRunning() { return !RunningDialogs().empty(); }

void SHostWnd::ShowAndActivate() {
  showNormal();
  raise();
  activateWindow();
  for (SHostDialog* dialog : RunningDialogs()) {
    if (dialog == this) continue;
    if (dialog->isMinimized() || !dialog->isVisible()) dialog->showNormal();
    dialog->raise();
    dialog->activateWindow();
  }
}

void SHostWnd::OnPaint(QPainter& p) {
  // A translucent host without a skin or colour of its own would show the
  // desktop through everything but its controls.
  if (testAttribute(Qt::WA_TranslucentBackground) && !GetSkin() && !GetBkgndColor().isValid())
    p.fillRect(rect(), palette().window());
  SWindow::OnPaint(p);
}

// Presses reach the host itself on its background, or when the control under
// the pointer did not take them (Qt hands ignored presses to the parent).
void SHostWnd::mousePressEvent(QMouseEvent* e) {
  if (m_frameless && e->button() == Qt::LeftButton &&
      GetCaptionRect().contains(e->position().toPoint())) {
    m_drag = Drag::kPressed;
    m_dragPressGlobal = e->globalPosition().toPoint();
    m_dragStartPos = pos();
    e->accept();
    return;
  }
  SWindow::mousePressEvent(e);
}

void SHostWnd::mouseMoveEvent(QMouseEvent* e) {
  if (m_drag == Drag::kNone || !(e->buttons() & Qt::LeftButton)) {
    m_drag = Drag::kNone;
    SWindow::mouseMoveEvent(e);
    return;
  }
  e->accept();
  const QPoint delta = e->globalPosition().toPoint() - m_dragPressGlobal;
  if (m_drag == Drag::kPressed) {
    if (delta.manhattanLength() < QApplication::startDragDistance()) return;
    // Once the system has the move, the pointer belongs to it until release.
    // Without it the host follows the pointer, unless it fills the screen.
    const bool system = m_systemMove && m_systemMove(windowHandle());
    m_drag = system || isMaximized() || isFullScreen() ? Drag::kHeld : Drag::kManual;
  }
  if (m_drag == Drag::kManual) move(m_dragStartPos + delta);
}

void SHostWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (m_drag != Drag::kNone && e->button() == Qt::LeftButton) {
    m_drag = Drag::kNone;
    e->accept();
    return;
  }
  SWindow::mouseReleaseEvent(e);
}

std::intptr_t SHostWnd::SendMessage(std::uint32_t msg, MsgParam wp, MsgLParam lp) {
  std::intptr_t result = 0;
  HandleMessage(msg, wp, lp, result);
  return result;
}

void SHostWnd::PostMessage(std::uint32_t msg, MsgParam wp, MsgLParam lp) {
  QMetaObject::invokeMethod(
      this, [this, msg, wp, lp] { SendMessage(msg, wp, lp); }, Qt::QueuedConnection);
}

bool SHostWnd::HandleMessage(std::uint32_t msg, MsgParam wp, MsgLParam, std::intptr_t& result) {
  switch (msg) {
    case kWmInitDialog:
      result = OnInitDialog();
      return true;
    case kWmClose:
      DestroyWindow();
      return true;
    case kWmDestroy:
      m_destroyed = true;
      m_timeline.SetAutoRun(false);
      hide();
      if (m_mainLoop) m_mainLoop->exit(0);
      return true;
    case kWmSysCommand:
      if (wp == kScMinimize) showMinimized();
      else if (wp == kScMaximize) showMaximized();
      else if (wp == kScRestore) showNormal();
      else return false;
      return true;
    default:
      return false;
  }
}

void SHostWnd::DestroyWindow() {
  if (!m_destroyed) SendMessage(kWmDestroy);
}

void SHostWnd::CenterWindow() {
  QRect area;
  if (QWidget* p = parentWidget(); p && p->isVisible()) area = p->frameGeometry();
  else if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
  if (area.isValid()) move(area.center() - rect().center());
}

bool SHostWnd::OnEvent(EventArgs& e) {
  for (const MappedHandler& h : m_handlers) {
    if (h.evtId != e.id) continue;
    const bool match = h.name.isEmpty() ? (e.idFrom >= h.idFirst && e.idFrom <= h.idLast)
                                        : h.name == e.nameFrom;
    if (match && h.fn(e)) return true;
  }
  return false;
}

void SHostWnd::MapEvent(int evtId, const QString& name, EventHandler fn) {
  if (!name.isEmpty()) m_handlers.push_back({evtId, name, 0, -1, std::move(fn)});
}

void SHostWnd::MapEvent(int evtId, int idFirst, int idLast, EventHandler fn) {
  m_handlers.push_back({evtId, QString(), idFirst, idLast, std::move(fn)});
}

namespace {
// The notice strip; a click puts it away.
class NoticeLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    hide();
  }
};
}  // namespace

void SHostWnd::ShowNotice(const QString& text, int ms) {
  const bool lasting = m_notice && !m_notice->isHidden() && !m_noticeTimer.isActive();
  if (!m_notice) {
    m_notice = new NoticeLabel(this);
    m_notice->setObjectName(QStringLiteral("kbui_notice"));
    m_notice->setAutoFillBackground(true);
    m_notice->setStyleSheet(
        QStringLiteral("background:#ffe9a8;color:#1b1b1b;padding:8px 12px;border:1px solid #c9a227;border-radius:6px;"));
    m_notice->setWordWrap(true);
  }
  // A lasting notice is not pushed out by a passing one.
  const QString shown = lasting && !m_notice->text().contains(text) ? m_notice->text() + QLatin1Char('\n') + text : text;
  m_notice->setText(shown);
  m_notice->setAccessibleName(shown);
  // Inside the frame the layout draws, and tall enough for every wrapped line.
  constexpr int kMargin = 16;
  const int w = std::max(1, width() - 2 * kMargin);
  const int h = std::max(m_notice->heightForWidth(w), m_notice->sizeHint().height());
  m_notice->setGeometry(kMargin, std::max(0, height() - h - kMargin), w, h);
  m_notice->show();
  m_notice->raise();
  if (ms > 0 && !lasting) m_noticeTimer.start(ms);
  else m_noticeTimer.stop();
}

QString SHostWnd::GetNoticeText() const { return m_notice ? m_notice->text() : QString(); }

bool SHostWnd::IsNoticeVisible() const { return m_notice && !m_notice->isHidden(); }

void SHostWnd::closeEvent(QCloseEvent* e) {
  e->accept();
  SendMessage(kWmClose);
}

void SHostWnd::showEvent(QShowEvent* e) {
  m_destroyed = false;
  m_timeline.SetAutoRun(true);
  // A covered or minimised window, or one behind a locked screen, is not
  // exposed: its animations wait until it is seen again.
  if (QWindow* native = windowHandle()) native->installEventFilter(this);
  WatchCover();
  SWindow::showEvent(e);
}

void SHostWnd::SetCoverWatch(CoverWatchFactory watch) {
  m_coverFactory = std::move(watch);
  m_coverWindow = 0;
  if (isVisible()) WatchCover();
}

void SHostWnd::WatchCover() {
  // A native window made again (new flags, a new parent) has a new id.
  const std::uint64_t native = m_coverFactory && windowHandle() ? static_cast<std::uint64_t>(winId()) : 0;
  if (native == m_coverWindow) return;
  delete m_coverNotifier;
  m_coverNotifier = nullptr;
  m_cover.reset();
  m_coverWindow = native;
  m_timeline.SetCovered(false);
  if (native == 0) return;
  m_cover = m_coverFactory(native);
  if (!m_cover) return;
  m_coverNotifier = new QSocketNotifier(static_cast<qintptr>(m_cover->EventFd()), QSocketNotifier::Read, this);
  connect(m_coverNotifier, &QSocketNotifier::activated, this, &SHostWnd::ReadCover);
  ReadCover();
}

void SHostWnd::ReadCover() {
  if (!m_cover) return;
  if (const std::optional<bool> covered = m_cover->TakeCovered()) m_timeline.SetCovered(*covered);
  if (!m_cover->Lost()) return;
  // No more news would come, and the fd would stay readable.
  m_coverNotifier->setEnabled(false);
  m_coverNotifier->deleteLater();
  m_coverNotifier = nullptr;
  m_cover.reset();
  m_timeline.SetCovered(false);
}

bool SHostWnd::eventFilter(QObject* watched, QEvent* e) {
  QWindow* native = windowHandle();
  if (native && watched == native && e->type() == QEvent::Expose) m_timeline.SetOnScreen(native->isExposed());
  return SWindow::eventFilter(watched, e);
}

void SHostWnd::hideEvent(QHideEvent* e) {
  m_timeline.SetAutoRun(false);
  SWindow::hideEvent(e);
}

int SHostDialog::DoModal(QWidget* parent) {
  if (m_loop) return kIdCancel;
  if (!IsCreated() && !Create(parent)) return kIdCancel;
  if (parent && parentWidget() != parent) SetTopLevel(parent, Qt::Dialog);
  setWindowModality(Qt::ApplicationModal);
  m_result = kIdCancel;
  SendMessage(kWmInitDialog);
  QEventLoop loop;
  m_loop = &loop;
  RunningDialogs().push_back(this);
  show();
  CenterWindow();
  loop.exec();
  std::erase(RunningDialogs(), this);
  m_loop = nullptr;
  hide();
  return m_result;
}

bool SHostDialog::HandleMessage(std::uint32_t msg, MsgParam wp, MsgLParam lp, std::intptr_t& result) {
  if (msg == kWmSysCommand && wp == kScMinimize && IsModalRunning()) return true;
  return SHostWnd::HandleMessage(msg, wp, lp, result);
}

void SHostDialog::changeEvent(QEvent* e) {
  SHostWnd::changeEvent(e);
  // The window manager's own minimise (a key, the taskbar) is undone.
  if (e->type() == QEvent::WindowStateChange && IsModalRunning() && isMinimized())
    QMetaObject::invokeMethod(this, [this] { showNormal(); }, Qt::QueuedConnection);
}

void SHostDialog::EndDialog(int code) {
  m_result = code;
  if (m_loop) m_loop->exit(code);
}

void SHostDialog::closeEvent(QCloseEvent* e) {
  e->accept();
  EndDialog(kIdCancel);
}

}  // namespace kb::ui
