// The single instance over a Unix socket in the user's own folder (every
// platform but Windows).
#include <QSocketNotifier>

#include <chrono>

#include "app/ui/single_instance.h"
#include "platform/os/linux/flock_gate.h"
#include "platform/os/linux/instance_socket.h"

namespace kb::app {
namespace {

constexpr std::chrono::milliseconds kAnswer{2000};  // a live instance's kernel answers at once

}  // namespace

struct SingleInstance::System {
  explicit System(const QString& name) : socket(os::linux_hid::GateFolder(), name.toStdString()) {}
  os::InstanceSocket socket;
  std::unique_ptr<QSocketNotifier> calls;  // once listening
};

SingleInstance::SingleInstance(const QString& name)
    : socket_name_(SocketNameFor(name)), system_(std::make_unique<System>(socket_name_)) {}

// The notifier goes before the socket it watches.
SingleInstance::~SingleInstance() { system_->calls.reset(); }

SingleInstance::Outcome SingleInstance::Acquire() {
  switch (system_->socket.Acquire(kAnswer)) {
    case os::InstanceSocket::Outcome::kOtherRunning: return Outcome::kOtherRunning;
    case os::InstanceSocket::Outcome::kUnavailable: return Outcome::kUnavailable;
    case os::InstanceSocket::Outcome::kFirst: break;
  }
  if (!system_->calls) {
    system_->calls = std::make_unique<QSocketNotifier>(system_->socket.ListeningFd(), QSocketNotifier::Read);
    QObject::connect(system_->calls.get(), &QSocketNotifier::activated, this, [this] {
      if (system_->socket.TakeCalls() > 0 && on_activate_) on_activate_();
    });
  }
  return Outcome::kFirst;
}

QString SingleInstance::Place() const {
  const std::string path = system_->socket.Path();
  if (path.empty()) return QStringLiteral("(no folder of this user's own: set XDG_RUNTIME_DIR to one)");
  return QString::fromStdString(path);
}

// The main window carries the Qt property that ActivateMarkedWindow finds.
void SingleInstance::MarkMainWindow(QWidget&) {}

}  // namespace kb::app
