#include "app/ui/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace kb::app {
namespace {

QString UserName() {
  for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty()) return value;
  }
  return QDir::home().dirName();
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
