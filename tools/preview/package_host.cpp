#include "package_host.h"

#include <pugixml.hpp>

#include <QApplication>
#include <QDir>
#include <QMetaEnum>
#include <QPalette>

#include "keys/ui/coord_button_image.h"
#include "platform/ui/app.h"
#include "controls/register.h"

namespace uires_tools {
namespace {

void ApplyPalette(const kb::ui::SApplication& app, const QString& res) {
  pugi::xml_document doc;
  if (!app.LoadXmlDocument(doc, res)) return;
  const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  QPalette pal = QApplication::palette();
  for (pugi::xml_node n : doc.document_element().children()) {
    bool ok = false;
    const int role = roles.keyToValue(n.name(), &ok);
    const QColor c = kb::ui::ParseColor(QString::fromUtf8(n.attribute("value").value()));
    if (ok && c.isValid()) pal.setColor(static_cast<QPalette::ColorRole>(role), c);
  }
  QApplication::setPalette(pal);
}

// The native widgets' look named by the UI definitions: <qss> style sheets
// and a <palette> by colour role, applied to the whole application.
void ApplyNativeLook(const kb::ui::SApplication& app, const QString& folder) {
  pugi::xml_document uidef;
  if (!app.LoadXmlDocument(uidef, QStringLiteral("uidef:xml_init"))) return;
  for (pugi::xml_node n : uidef.document_element().children("palette"))
    ApplyPalette(app, QString::fromUtf8(n.attribute("src").value()));
  QString sheet;
  for (pugi::xml_node n : uidef.document_element().children("qss"))
    sheet += QString::fromUtf8(app.LoadRawBuffer(QString::fromUtf8(n.attribute("src").value())));
  sheet.replace(QStringLiteral("%PACKAGE%"), QDir(folder).absolutePath());
  if (!sheet.isEmpty()) qApp->setStyleSheet(sheet);
}

}  // namespace

QString DefaultPackageDir() {
  const QString env = qEnvironmentVariable("KB_UIRES");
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
  m_app->RegisterNamedIds(kb::ui::NamedIdTable());
  m_app->LoadSystemResources();
  if (!m_app->AddResProvider(std::move(res), QStringLiteral("uidef:xml_init"))) {
    if (error) *error = folder + QStringLiteral(": UIDEF:XML_INIT does not load");
    return false;
  }
  kb::RegisterKeysUiControls(m_app->Factories());
  kb::controls::RegisterExtendedControls(m_app->Factories());
  ApplyNativeLook(*m_app, folder);
  return true;
}

bool PackageHost::SetLanguage(const QString& lang) {
  pugi::xml_document doc;
  if (!m_app->LoadXmlDocument(doc, QStringLiteral("lang_") + lang, QStringLiteral("translator")))
    return false;
  auto tr = std::make_shared<kb::ui::STranslator>();
  if (!tr->Load(doc.child("language"))) return false;
  m_app->Translators().SetLanguage(tr->Name());
  m_app->Translators().InstallTranslator(tr);
  m_app->BroadcastLanguageChanged();
  return true;
}

}  // namespace uires_tools
