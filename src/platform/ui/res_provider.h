#pragma once
// Resource provider over a folder. Resources are addressed as "type:name";
// type and name are case-insensitive. The folder holds an index file
// "uires.idx":
//   <resources>
//     <resource type="LAYOUT" name="XML_MAINWND" path="layout/main.xml"/>
//     <resource type="main" name="img_keboard_normal_png" path="image/kb.png"/>
//   </resources>
// Paths are relative to the folder and must stay inside it.

#include <QByteArray>
#include <QString>

#include <map>
#include <utility>

namespace kb::ui {

// Splits "type:name" (the name may itself hold no ':'); false when malformed.
bool SplitResName(const QString& full, QString& type, QString& name);

class SResProvider {
 public:
  // `folder` may be a file system path or a Qt resource path (":/...").
  bool Init(const QString& folder);
  // The same with the index's bytes already read; paths in it are relative
  // to `folder`. Entries that are incomplete or leave the folder are skipped.
  bool InitFromIndex(const QString& folder, const QByteArray& index);
  bool HasResource(const QString& type, const QString& name) const;
  QByteArray GetRawBuffer(const QString& type, const QString& name) const;
  QString GetFilePath(const QString& type, const QString& name) const;
  const QString& Folder() const { return m_folder; }
  int Count() const { return static_cast<int>(m_index.size()); }

 private:
  QString m_folder;
  std::map<std::pair<QString, QString>, QString> m_index;  // lower-case keys
};

}  // namespace kb::ui
