#pragma once
// Translations, read from an XML element "language":
//   <language name="cn">
//     <context name="">           <!-- "" applies to every context -->
//       <message><source>Connected</source><translation>已连接</translation></message>
//     </context>
//   </language>
// Controls look up (their host's trCtx, text) first, then ("", text).

#include <QString>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace pugi {
class xml_node;
}

namespace kb::ui {

class STranslator {
 public:
  bool Load(const pugi::xml_node& language);
  const QString& Name() const { return m_name; }
  bool Translate(const QString& ctx, const QString& src, QString& out) const;
  int Count() const { return static_cast<int>(m_map.size()); }

 private:
  QString m_name;
  std::map<std::pair<QString, QString>, QString> m_map;
};

class STranslatorMgr {
 public:
  // Replaces an installed translator of the same name.
  void InstallTranslator(std::shared_ptr<STranslator> tr);
  void UninstallTranslator(const QString& name);
  // The current language picks the translator of that name; with none set
  // (or no translator of that name) the last installed one is used.
  void SetLanguage(const QString& name) { m_language = name; }
  const QString& GetLanguage() const { return m_language; }
  QString Translate(const QString& ctx, const QString& src) const;

 private:
  const STranslator* Current() const;
  QString m_language;
  std::vector<std::shared_ptr<STranslator>> m_list;
};

}  // namespace kb::ui
