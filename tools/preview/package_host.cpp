/*
 * Brings up the toolkit application once, with a render factory and an image decoder. Open
 * attaches a package folder as a resource provider, loads the system resources and the package's
 * init definitions, then registers the control factories. SetLanguage loads a translator from that
 * same package through the application, so it is called after Open.
 */
#include "package_host.h"

#include <pugixml.hpp>

#include <QApplication>

#include "keys/ui/coord_button_image.h"
#include "platform/ui/app.h"
#include "controls/register.h"

namespace uires_tools {

QString DefaultPackageDir() {
  const QString env = qEnvironmentVariable("KB_UIRES");
  // KB_UIRES_SOURCE_DIR is a build-time string; an empty variable counts as unset.
  return env.isEmpty() ? QStringLiteral(KB_UIRES_SOURCE_DIR) : env;
}

PackageHost::PackageHost() {
  auto render = std::make_shared<kb::ui::SRenderFactory>();
  render->SetImgDecoderFactory(kb::ui::CreateImgDecoderFactory(QStringLiteral("imgdecoder-gdip")));
  m_app = std::make_unique<kb::ui::SApplication>(render, QStringLiteral("SOUIHOST"));
}

PackageHost::~PackageHost() = default;

bool PackageHost::Open(const QString& folder, QString* error) {
  auto res = std::make_unique<kb::ui::SResProvider>();
  if (!res->Init(folder)) {
    if (error) *error = folder + QStringLiteral(": no readable uires.idx");
    return false;
  }
  // Named ids and system resources are in place before the provider is added, because adding it
  // loads UIDEF:XML_INIT.
  m_app->RegisterNamedIds(kb::ui::NamedIdTable());
  m_app->LoadSystemResources();
  if (!m_app->AddResProvider(std::move(res), QStringLiteral("uidef:xml_init"))) {
    if (error) *error = folder + QStringLiteral(": UIDEF:XML_INIT does not load");
    return false;
  }
  // Controls are registered only after a successful load, so a failed Open leaves no factories
  // behind.
  kb::RegisterKeysUiControls(m_app->Factories());
  kb::controls::RegisterExtendedControls(m_app->Factories());
  return true;
}

bool PackageHost::SetLanguage(const QString& lang) {
  pugi::xml_document doc;
  if (!m_app->LoadXmlDocument(doc, QStringLiteral("lang_") + lang, QStringLiteral("translator")))
    return false;
  auto tr = std::make_shared<kb::ui::STranslator>();
  if (!tr->Load(doc.child("language"))) return false;
  // The language name is set before the translator is installed, and then every window is told
  // that the language changed.
  m_app->Translators().SetLanguage(tr->Name());
  m_app->Translators().InstallTranslator(tr);
  m_app->BroadcastLanguageChanged();
  return true;
}

}  // namespace uires_tools
