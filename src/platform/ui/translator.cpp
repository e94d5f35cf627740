/*
 * Loads one language's messages into a map keyed by (context, source) and looks them up. Lookup
 * tries the exact context, then the empty context, and the manager falls back to the source text
 * when nothing matches. The manager keeps installed translators and picks one by language name.
 */
#include "platform/ui/translator.h"

#include <pugixml.hpp>

#include <algorithm>

namespace kb::ui {

bool STranslator::Load(const pugi::xml_node& language) {
  if (!language || std::string_view(language.name()) != "language") return false;
  m_name = QString::fromUtf8(language.attribute("name").value());
  // Loading replaces any earlier messages. A language element with no contexts still succeeds.
  m_map.clear();
  for (pugi::xml_node ctx : language.children("context")) {
    const QString c = QString::fromUtf8(ctx.attribute("name").value());
    for (pugi::xml_node m : ctx.children("message")) {
      const QString src = QString::fromUtf8(m.child("source").text().get());
      const QString tr = QString::fromUtf8(m.child("translation").text().get());
      // Messages with an empty source are skipped. A repeated (context, source) keeps the last
      // translation.
      if (!src.isEmpty()) m_map[{c, src}] = tr;
    }
  }
  return true;
}

bool STranslator::Translate(const QString& ctx, const QString& src, QString& out) const {
  auto it = m_map.find({ctx, src});
  // The empty context is tried only when a non-empty one missed.
  if (it == m_map.end() && !ctx.isEmpty()) it = m_map.find({QString(), src});
  // An empty translation counts as missing, so the caller keeps the source text.
  if (it == m_map.end() || it->second.isEmpty()) return false;
  out = it->second;
  return true;
}

void STranslatorMgr::InstallTranslator(std::shared_ptr<STranslator> tr) {
  if (!tr) return;
  // Removing the same name first keeps at most one translator per name. The new one goes last,
  // which makes it the fallback.
  UninstallTranslator(tr->Name());
  m_list.push_back(std::move(tr));
}

void STranslatorMgr::UninstallTranslator(const QString& name) {
  m_list.erase(std::remove_if(m_list.begin(), m_list.end(),
                              [&](const auto& t) { return t->Name() == name; }),
               m_list.end());
}

const STranslator* STranslatorMgr::Current() const {
  for (const auto& t : m_list)
    if (t->Name() == m_language) return t.get();
  // With no translator of the current name, the last installed one is used.
  return m_list.empty() ? nullptr : m_list.back().get();
}

QString STranslatorMgr::Translate(const QString& ctx, const QString& src) const {
  QString out;
  const STranslator* t = Current();
  if (t && t->Translate(ctx, src, out)) return out;
  return src;
}

}  // namespace kb::ui
