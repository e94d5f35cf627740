// The single instance over a local socket (every platform but Windows).
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include "app/ui/single_instance.h"

namespace kb::app {
namespace {

constexpr int kAnswerMs = 2000;  // a live instance's kernel answers at once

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

struct SingleInstance::System {
  QLocalServer server;
};

SingleInstance::SingleInstance(const QString& name)
    : socket_name_(SocketNameFor(name)), system_(std::make_unique<System>()) {
  QLocalServer& server = system_->server;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(&server, &QLocalServer::newConnection, this, [this, &server] {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // Whatever it says, a later start wants this instance's window.
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
      if (on_activate_) on_activate_();
    }
  });
}

SingleInstance::~SingleInstance() { system_->server.close(); }

SingleInstance::Outcome SingleInstance::Acquire() {
  QLocalServer& server = system_->server;
  if (server.isListening()) return Outcome::kFirst;
  // Two starts at the same moment take turns, so that one of them listens
  // before the other asks.
  QLockFile turn(QDir(QDir::tempPath()).filePath(socket_name_ + QStringLiteral(".lock")));
  turn.setStaleLockTime(kAnswerMs * 4);
  const bool has_turn = turn.tryLock(kAnswerMs * 2);
  if (AskRunningInstance(socket_name_)) return Outcome::kOtherRunning;
  // Nobody answers: no socket, or one left by a run that ended abnormally.
  QLocalServer::removeServer(socket_name_);
  if (server.listen(socket_name_)) return Outcome::kFirst;
  if (!has_turn && AskRunningInstance(socket_name_)) return Outcome::kOtherRunning;
  return Outcome::kUnavailable;
}

// The main window carries the Qt property that ActivateMarkedWindow finds.
void SingleInstance::MarkMainWindow(QWidget&) {}

}  // namespace kb::app
