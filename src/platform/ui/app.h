#pragma once
// SApplication: the toolkit's process-wide object. Create exactly one after
// the QApplication, on the UI thread; controls reach it through Get().
//
//   kb::ui::SApplication app(renderFactory, "SOUIHOST");
//   auto res = std::make_unique<kb::ui::SResProvider>();
//   res->Init(exeDir + "/uires");
//   app.RegisterNamedIds(kb::ui::NamedIdTable());
//   app.AddResProvider(std::move(res), "uidef:xml_init");
//   app.LoadSystemResources();
//
// The UI definition ("uidef:xml_init") is an XML document whose children
// name the tables to load by their src attribute:
//   <uidef><string src="values:string"/><color src="values:color"/>
//          <skin src="values:skin"/><style src="values:style"/></uidef>
// values:string holds <string><NAME value="text"/>...</string> (entry 0 is
// the first element), values:color <color><NAME value="#rrggbb"/></color>,
// values:style <style><class name="x" attr="value" .../></style> whose
// attributes a control with class="x" gets before its own.

#include "platform/ui/factory.h"
#include "platform/ui/imgdecoder.h"
#include "platform/ui/named_ids.h"
#include "platform/ui/res_provider.h"
#include "platform/ui/skin.h"
#include "platform/ui/translator.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QUrl;

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace kb::ui {

class SHostWnd;

class SApplication {
 public:
  explicit SApplication(std::shared_ptr<SRenderFactory> render = nullptr,
                        QString appName = QStringLiteral("SOUIHOST"));
  ~SApplication();
  SApplication(const SApplication&) = delete;
  SApplication& operator=(const SApplication&) = delete;
  static SApplication* Get();

  const QString& GetAppName() const { return m_appName; }
  QString GetAppDir() const;  // folder of the executable

  // Resources. Providers added later are searched first; the system
  // resources (embedded in the executable) are searched last.
  bool AddResProvider(std::unique_ptr<SResProvider> res, const QString& uidef = {});
  bool LoadSystemResources();
  bool LoadUiDef(const QString& uidef);
  QByteArray LoadRawBuffer(const QString& resName) const;  // "type:name"
  bool LoadXmlDocument(pugi::xml_document& doc, const QString& resName) const;
  bool LoadXmlDocument(pugi::xml_document& doc, const QString& name, const QString& type) const;
  QPixmap LoadImage(const QString& resName) const;
  // The size of the image `ref` names: a skin's part (the skin is decoded
  // for it), or a "type:name" image, of which only the header is read.
  // Invalid when there is none.
  QSize ImageSize(const QString& ref) const;
  // An image from its encoded bytes (PNG and the other formats Qt reads).
  QPixmap DecodeImage(const QByteArray& data) const;
  // Starts decoding, on a thread of its own, the images a layout names (its
  // skins and "type:name" images, those of its includes too), so that they
  // are ready when the window built from it first paints. Each decoded image
  // is handed to the first LoadImage or skin that asks for it; one not yet
  // begun then is decoded by the asker as before.
  void PrefetchImages(const pugi::xml_node& layout) const;
  void PrefetchLayoutImages(const QString& layoutResName) const;
  QIcon LoadIcon(const QString& resName) const;

  // Tables from the UI definitions.
  QString GetString(int index) const;  // empty when out of range
  QString GetString(const QString& name) const;
  QColor GetColor(const QString& name) const;
  SkinPool& Skins() { return m_skins; }
  SSkin* GetSkin(const QString& name) const { return m_skins.Get(name); }
  const pugi::xml_node* GetStyle(const QString& name) const;
  // Resolves "@string/x", "@color/x" references; other text unchanged.
  QString ResolveString(const QString& v) const;

  // Named ids.
  void RegisterNamedIds(std::span<const NamedId> sortedTable) { m_namedIds = sortedTable; }
  int NamedIdByName(const QString& name) const;
  QString NameByNamedId(int id) const;

  SWindowFactoryManager& Factories() { return m_factories; }
  const SWindowFactoryManager& Factories() const { return m_factories; }
  STranslatorMgr& Translators() { return m_translators; }
  QString Translate(const QString& ctx, const QString& src) const;
  // Loads the XML document `name` of `type` (e.g. "lang_cn", "translator"),
  // builds a translator from its "language" element, makes its name the
  // current language and installs it. False (nothing changed) when the
  // document does not load or has no "language" element.
  bool LoadTranslator(const QString& name, const QString& type = QStringLiteral("translator"));
  // Tells every host window's controls to re-translate.
  void BroadcastLanguageChanged();

  // What opens a checked web address (OpenWebAddress); none set means
  // QDesktopServices. Tests record the addresses instead of opening them.
  using UrlOpener = std::function<bool(const QUrl&)>;
  void SetUrlOpener(UrlOpener fn) { m_urlOpener = std::move(fn); }
  const UrlOpener& GetUrlOpener() const { return m_urlOpener; }

  // Host windows register themselves for broadcasts.
  void AddHost(SHostWnd* h);
  void RemoveHost(SHostWnd* h);

  // Runs the message loop until `main` is destroyed; returns its exit code.
  int Run(SHostWnd& main);

  // The provider that serves a resource: the newest added first, the
  // toolkit's own system resources last. Null when none has it.
  const SResProvider* FindProvider(const QString& type, const QString& name) const;

 private:
  void LoadStringTable(const pugi::xml_node& root);
  void LoadColorTable(const pugi::xml_node& root);
  void LoadSkinTable(const pugi::xml_node& root);
  void LoadStyleTable(const pugi::xml_node& root);
  void PrefetchImages(const pugi::xml_node& layout, int depth) const;
  void Prefetch(const QString& resName, const QByteArray& data) const;
  // The image decoded ahead under `resName`, once; nullopt if there is none.
  std::optional<QPixmap> TakeAhead(const QString& resName) const;

  struct Tables;
  struct Ahead;  // the prefetching worker; stopped first when this ends
  mutable std::unique_ptr<Ahead> m_ahead;
  std::shared_ptr<SRenderFactory> m_render;
  QString m_appName;
  std::vector<std::unique_ptr<SResProvider>> m_providers;
  std::unique_ptr<SResProvider> m_system;
  std::unique_ptr<Tables> m_tables;
  SkinPool m_skins;
  std::span<const NamedId> m_namedIds;
  SWindowFactoryManager m_factories;
  STranslatorMgr m_translators;
  std::vector<SHostWnd*> m_hosts;
  UrlOpener m_urlOpener;
};

}  // namespace kb::ui
