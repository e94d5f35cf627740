/*
 * Maps lower-cased (type, name) pairs from an XML index to file paths under a resource folder, and
 * reads resource bytes from those paths. Init reads the index file and hands its bytes to
 * InitFromIndex, which rebuilds the map. Each lookup lower-cases its arguments to match the stored
 * keys. SplitResName cuts a combined "type:name" for callers that hold that form.
 */
#include "platform/ui/res_provider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

namespace kb::ui {

// Cuts at the first ':'. "main:kb_png" gives "main" and "kb_png"; "abc", ":x" and "x:" fail and
// leave both outputs untouched.
bool SplitResName(const QString& full, QString& type, QString& name) {
  const int colon = full.indexOf(QLatin1Char(':'));
  if (colon <= 0 || colon == full.size() - 1) return false;
  type = full.left(colon);
  name = full.mid(colon + 1);
  return true;
}

namespace {

// A path from the index must stay inside the resource folder.
bool IsSafeRelative(const QString& rel) {
  if (rel.isEmpty() || QDir::isAbsolutePath(rel) || rel.contains(QLatin1Char('\\'))) return false;
  // cleanPath folds ".." steps, so "image/../kb.png" becomes "kb.png" and passes, while
  // "a/../../b" becomes "../b" and is refused.
  const QString clean = QDir::cleanPath(rel);
  return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

}  // namespace

bool SResProvider::Init(const QString& folder) {
  m_folder = folder;
  m_index.clear();
  QFile f(folder + QStringLiteral("/uires.idx"));
  // The index was cleared first, so a missing index file leaves the provider empty.
  if (!f.open(QIODevice::ReadOnly)) return false;
  return InitFromIndex(folder, f.readAll());
}

bool SResProvider::InitFromIndex(const QString& folder, const QByteArray& index) {
  m_folder = folder;
  m_index.clear();
  pugi::xml_document doc;
  if (!doc.load_buffer(index.constData(), static_cast<size_t>(index.size()))) return false;
  for (pugi::xml_node r : doc.document_element().children("resource")) {
    const QString type = QString::fromUtf8(r.attribute("type").value()).toLower();
    const QString name = QString::fromUtf8(r.attribute("name").value()).toLower();
    const QString path = QString::fromUtf8(r.attribute("path").value());
    if (type.isEmpty() || name.isEmpty() || !IsSafeRelative(path)) continue;
    // A later entry with the same type and name replaces the earlier one.
    m_index[{type, name}] = path;
  }
  return true;
}

bool SResProvider::HasResource(const QString& type, const QString& name) const {
  return m_index.count({type.toLower(), name.toLower()}) != 0;
}

QString SResProvider::GetFilePath(const QString& type, const QString& name) const {
  auto it = m_index.find({type.toLower(), name.toLower()});
  if (it == m_index.end()) return {};
  return m_folder + QLatin1Char('/') + it->second;
}

QByteArray SResProvider::GetRawBuffer(const QString& type, const QString& name) const {
  const QString path = GetFilePath(type, name);
  if (path.isEmpty()) return {};
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace kb::ui
