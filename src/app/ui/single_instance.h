#pragma once
// One running program per user: the first start listens on a Unix socket
// in a folder only the user can enter, named after the resource package's
// single-instance name and the user; a later start connects to it, asks it
// to bring its window forward, and ends. A socket file left by a run that
// crashed is recognised because nobody answers on it, and replaced.
//
// On Windows the same is done the system's way (single_instance_windows.cpp):
// a named mutex owned for the program's life, and a property on the main
// window's native handle by which a later start finds and shows it.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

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
  // Lets a later start find `window`, the main window (on Windows the
  // property on its native handle; elsewhere the window's own Qt property
  // is enough and nothing is done here).
  void MarkMainWindow(QWidget& window);
  // The socket's name, or on Windows the mutex's.
  const QString& SocketName() const { return socket_name_; }
  // Where the check lives, for messages: the socket's path, or on Windows
  // the mutex's name.
  QString Place() const;
  // `name` followed by the user's name, reduced to characters safe in a
  // file name.
  static QString SocketNameFor(const QString& name);

 private:
  // The platform's means: a local socket server, or the named mutex.
  struct System;

  QString socket_name_;
  std::unique_ptr<System> system_;
  std::function<void()> on_activate_;
};

// Brings the window marked with the property `marker` forward: restored
// when minimised, shown when hidden, raised and activated. False when no
// top-level window carries it.
bool ActivateMarkedWindow(const QString& marker);

}  // namespace kb::app
