#pragma once
// One running program per user: the first start listens on a local socket
// named after the resource package's single-instance name and the user; a
// later start connects to it, asks it to bring its window forward, and
// ends. A socket file left by a run that crashed is recognised because
// nobody answers on it, and replaced.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

namespace kb::app {

class SingleInstance : public QObject {
 public:
  enum class Outcome {
    kFirst,         // this is the only instance; later starts are heard
    kOtherRunning,  // another instance was asked to show its window
    kUnavailable,   // no socket could be made; runs without the check
  };

  explicit SingleInstance(const QString& name);
  ~SingleInstance() override;

  Outcome Acquire();
  // What the first instance does when a later start asks for its window.
  void SetActivateHandler(std::function<void()> handler) { on_activate_ = std::move(handler); }
  const QString& SocketName() const { return socket_name_; }
  // `name` followed by the user's name, reduced to characters safe in a
  // file name.
  static QString SocketNameFor(const QString& name);

 private:
  void OnConnection();

  QString socket_name_;
  QLocalServer server_;
  std::function<void()> on_activate_;
};

// Brings the window marked with the property `marker` forward: restored
// when minimised, shown when hidden, raised and activated. False when no
// top-level window carries it.
bool ActivateMarkedWindow(const QString& marker);

}  // namespace kb::app
