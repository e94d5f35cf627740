#include "app/ui/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>

namespace kb::app {
namespace {

constexpr int kAnswerMs = 2000;  // a live instance's kernel answers at once

QString UserName() {
  for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty()) return value;
  }
  return QDir::home().dirName();
}

// Asks a running instance to show itself; false when nobody answers.
bool AskRunningInstance(const QString& socket_name) {
  QLocalSocket socket;
  socket.connectToServer(socket_name);
  if (!socket.waitForConnected(kAnswerMs)) return false;
  socket.write("show\n");
  socket.waitForBytesWritten(kAnswerMs);
  socket.disconnectFromServer();
  return true;
}

}  // namespace

QString SingleInstance::SocketNameFor(const QString& name) {
  QString safe;
  for (const QChar c : name + QLatin1Char('-') + UserName()) {
    const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                       (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                       (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                       c == QLatin1Char('_') || c == QLatin1Char('.');
    safe += plain ? c : QLatin1Char('_');
  }
  return safe;
}

SingleInstance::SingleInstance(const QString& name) : socket_name_(SocketNameFor(name)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(&server_, &QLocalServer::newConnection, this, [this] { OnConnection(); });
}

SingleInstance::~SingleInstance() { server_.close(); }

SingleInstance::Outcome SingleInstance::Acquire() {
  if (server_.isListening()) return Outcome::kFirst;
  // Two starts at the same moment take turns, so that one of them listens
  // before the other asks.
  QLockFile turn(QDir(QDir::tempPath()).filePath(socket_name_ + QStringLiteral(".lock")));
  turn.setStaleLockTime(kAnswerMs * 4);
  const bool has_turn = turn.tryLock(kAnswerMs * 2);
  if (AskRunningInstance(socket_name_)) return Outcome::kOtherRunning;
  // Nobody answers: no socket, or one left by a run that ended abnormally.
  QLocalServer::removeServer(socket_name_);
  if (server_.listen(socket_name_)) return Outcome::kFirst;
  if (!has_turn && AskRunningInstance(socket_name_)) return Outcome::kOtherRunning;
  return Outcome::kUnavailable;
}

void SingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Whatever it says, a later start wants this instance's window.
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
    if (on_activate_) on_activate_();
  }
}

bool ActivateMarkedWindow(const QString& marker) {
  const QByteArray property = marker.toUtf8();
  bool found = false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->property(property.constData()).isValid()) continue;
    found = true;
    if (w->isMinimized()) w->showNormal();
    if (w->isHidden()) w->show();
    w->raise();
    w->activateWindow();
  }
  return found;
}

}  // namespace kb::app
