// The single instance the Windows way: the mutex named by the resource
// package's single-instance name, owned for the program's life; a later
// start walks the top-level windows and shows the one whose native handle
// carries the property of that name. Such a show comes from outside Qt, so
// the first instance watches its marked window for it and shows the window
// again through Qt (the activate handler), which keeps Qt's own idea of the
// window's visibility right (a tray click then hides it, as it should).
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/ui/single_instance.h"
#include "platform/os/windows/win_single_instance.h"

namespace kb::app {

struct SingleInstance::System final : QAbstractNativeEventFilter {
  explicit System(SingleInstance& owner) : owner(owner) { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~System() override {
    if (window) os::win::UnmarkMainWindow(reinterpret_cast<HWND>(window->winId()), owner.socket_name_.toStdString());
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "windows_generic_MSG" || !window) return false;
    const MSG* msg = static_cast<const MSG*>(message);
    // A show by ShowWindow (lParam 0) of the hidden marked window.
    const bool shown_from_outside = msg->message == WM_SHOWWINDOW && msg->wParam == TRUE && msg->lParam == 0 &&
                                    msg->hwnd == reinterpret_cast<HWND>(window->winId()) && window->isHidden();
    if (shown_from_outside && owner.on_activate_) {
      QMetaObject::invokeMethod(&owner, [handler = owner.on_activate_] { handler(); }, Qt::QueuedConnection);
    }
    return false;
  }

  SingleInstance& owner;
  std::optional<os::win::SingleInstance> mutex;
  QPointer<QWidget> window;
};

SingleInstance::SingleInstance(const QString& name) : socket_name_(name), system_(std::make_unique<System>(*this)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::Place() const { return socket_name_; }

SingleInstance::Outcome SingleInstance::Acquire() {
  const std::string name = socket_name_.toStdString();
  if (!system_->mutex) system_->mutex.emplace(name);
  switch (system_->mutex->outcome()) {
    case os::win::SingleInstance::Outcome::kFirst: return Outcome::kFirst;
    case os::win::SingleInstance::Outcome::kOtherRunning:
      // No window yet (the other one is still starting): ends all the same.
      os::win::ActivateMarkedWindows(name);
      return Outcome::kOtherRunning;
    case os::win::SingleInstance::Outcome::kUnavailable: break;
  }
  return Outcome::kUnavailable;
}

void SingleInstance::MarkMainWindow(QWidget& window) {
  system_->window = &window;
  os::win::MarkMainWindow(reinterpret_cast<HWND>(window.winId()), socket_name_.toStdString());
}

}  // namespace kb::app
