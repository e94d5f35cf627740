#include "platform/ui/host_wnd.h"

#include "platform/ui/app.h"
#include "platform/ui/layout.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <pugixml.hpp>

namespace kb::ui {

SHostWnd::SHostWnd(QString layoutRes) : m_layoutRes(std::move(layoutRes)) {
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
  if (parent) setParent(parent, Qt::Window);
  m_trCtx = QString::fromUtf8(root.attribute("trCtx").value());
  const SApplication* app = SApplication::Get();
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
  setWindowTitle(title.isEmpty() ? title : Tr(title));
  UpdateChildrenPosition();
  return true;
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

void SHostWnd::ShowNotice(const QString& text, int ms) {
  if (!m_notice) {
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("kbui_notice"));
    m_notice->setAutoFillBackground(true);
    m_notice->setStyleSheet(QStringLiteral("background:#fff4c2;color:#222;padding:4px;"));
    m_notice->setWordWrap(true);
  }
  m_notice->setText(text);
  m_notice->setAccessibleName(text);
  const int h = m_notice->sizeHint().height();
  m_notice->setGeometry(0, height() - h, width(), h);
  m_notice->show();
  m_notice->raise();
  m_noticeTimer.start(ms);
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
  SWindow::showEvent(e);
}

void SHostWnd::hideEvent(QHideEvent* e) {
  m_timeline.SetAutoRun(false);
  SWindow::hideEvent(e);
}

int SHostDialog::DoModal(QWidget* parent) {
  if (m_loop) return kIdCancel;
  if (!IsCreated() && !Create(parent)) return kIdCancel;
  if (parent && parentWidget() != parent) setParent(parent, Qt::Window | Qt::Dialog);
  setWindowModality(Qt::ApplicationModal);
  m_result = kIdCancel;
  SendMessage(kWmInitDialog);
  QEventLoop loop;
  m_loop = &loop;
  show();
  CenterWindow();
  loop.exec();
  m_loop = nullptr;
  hide();
  return m_result;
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
