/*
 * Sets the look of widgets Qt draws itself for the whole application. ApplyPalette changes the
 * current application palette role by role. ApplyStyleSheet appends a resource's style sheet to
 * the one already set. Both add to the current state, so repeated calls accumulate.
 */
#include "platform/ui/native_look.h"

#include <pugixml.hpp>

#include <QApplication>
#include <QDir>
#include <QMetaEnum>
#include <QPalette>

#include "platform/ui/app.h"
#include "platform/ui/res_provider.h"
#include "platform/ui/swindow.h"

namespace kb::ui {

void ApplyPalette(const pugi::xml_node& root) {
  const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  QPalette palette = QApplication::palette();
  for (pugi::xml_node n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    bool ok = false;
    // Element names must match QPalette::ColorRole enumerator names, such as "Window". Unknown
    // names or invalid colours leave that role as it was.
    const int role = roles.keyToValue(n.name(), &ok);
    const QColor colour = ParseColor(QString::fromUtf8(n.attribute("value").value()));
    if (ok && colour.isValid()) palette.setColor(static_cast<QPalette::ColorRole>(role), colour);
  }
  QApplication::setPalette(palette);
}

void ApplyStyleSheet(const SApplication& app, const QString& resName) {
  QString sheet = QString::fromUtf8(app.LoadRawBuffer(resName));
  if (sheet.isEmpty()) return;
  QString type, name;
  const SResProvider* holder =
      SplitResName(resName, type, name) ? app.FindProvider(type, name) : nullptr;
  // The placeholder is replaced only when the resource name splits and a provider is found.
  // Otherwise it stays literal.
  if (holder) sheet.replace(QStringLiteral("%PACKAGE%"), QDir(holder->Folder()).absolutePath());
  qApp->setStyleSheet(qApp->styleSheet() + sheet);
}

}  // namespace kb::ui
