// Fuzzes the reading of the resource index "uires.idx": whatever the index
// says, every resource it yields must lie inside the resource folder.
#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>

#include "fuzz_check.h"
#include "platform/ui/res_provider.h"

// Gives the provider the index for a fixed folder. When it accepts the index, each resource
// element of the parsed root that the provider kept must resolve inside the folder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kb::fuzz::Require;
  const QByteArray index(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString folder = QStringLiteral("/opt/kb/uires");
  kb::ui::SResProvider provider;
  if (!provider.InitFromIndex(folder, index)) return 0;
  pugi::xml_document doc;
  // An index the provider accepted must also parse in pugixml.
  Require(static_cast<bool>(doc.load_buffer(index.constData(), size)), "an index that does not parse loaded");
  for (const pugi::xml_node& entry : doc.document_element().children("resource")) {
    const QString type = QString::fromUtf8(entry.attribute("type").value());
    const QString name = QString::fromUtf8(entry.attribute("name").value());
    if (!provider.HasResource(type, name)) continue;
    // cleanPath folds away "..", so "/opt/kb/uires/../x" becomes "/opt/kb/x" and fails; the
    // trailing '/' rules out "/opt/kb/uiresX".
    const QString file = QDir::cleanPath(provider.GetFilePath(type, name));
    Require(file.startsWith(folder + QLatin1Char('/')), "a resource lies outside the folder");
  }
  return 0;
}
