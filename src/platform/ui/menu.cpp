/*
 * Builds skinned popup menus from XML with QMenu. LoadMenu loads a resource through the
 * application and passes its root element to LoadMenuFromXml. That function turns the colour and
 * height attributes into a style sheet and recursively adds separators, submenus and actions,
 * storing each action's numeric id in its data. HideItem walks the built tree and hides actions by
 * id. TrackPopupMenu runs the menu modally and returns or posts the chosen id, applying a scaled
 * item height read from a property saved at load. Until a load succeeds, HideItem does nothing and
 * TrackPopupMenu returns 0.
 */
#include "platform/ui/menu.h"

#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/skin.h"

#include <QMenu>

#include <pugixml.hpp>

namespace kb::ui {
namespace {

// Text is resolved through the application first and then translated with an empty context.
// Without an application the UTF-8 text comes back unchanged.
QString TrMenu(const char* text) {
  const QString src = QString::fromUtf8(text);
  const SApplication* app = SApplication::Get();
  return app ? app->Translate(QString(), app->ResolveString(src)) : src;
}

// Only "sep" and "item" elements produce entries, and any other child is skipped. An item with
// item children becomes a submenu, and its own id, disable, check and icon attributes are not
// read. Recursion handles any nesting depth.
void AddItems(QMenu* menu, const pugi::xml_node& node, SSkin* icons) {
  for (pugi::xml_node it : node.children()) {
    const std::string_view kind = it.name();
    if (kind == "sep") {
      menu->addSeparator();
    } else if (kind == "item" && it.child("item")) {
      QMenu* sub = menu->addMenu(TrMenu(it.attribute("text").value()));
      AddItems(sub, it, icons);
    } else if (kind == "item") {
      QAction* a = menu->addAction(TrMenu(it.attribute("text").value()));
      // A missing id gives 0, which TrackPopupMenu returns as "no choice" and never posts.
      a->setData(it.attribute("id").as_int(0));
      a->setEnabled(!it.attribute("disable").as_bool(false));
      // The mere presence of "check" makes the action checkable, so check="0" shows an unchecked
      // box.
      if (it.attribute("check")) {
        a->setCheckable(true);
        a->setChecked(it.attribute("check").as_bool());
      }
      // Icons are set only when an icon skin was found. The attribute is a part index into that
      // skin.
      if (icons && it.attribute("icon")) a->setIcon(QIcon(icons->Part(it.attribute("icon").as_int())));
    }
  }
}

// Submenu entries are recursed into rather than compared, because their actions carry no id data.
// Only leaf actions are hidden, at every depth.
void HideItems(QMenu* menu, int id) {
  for (QAction* a : menu->actions()) {
    if (QMenu* sub = a->menu()) HideItems(sub, id);
    else if (!a->isSeparator() && a->data().toInt() == id) a->setVisible(false);
  }
}

// A colour enters the sheet only when it parses as valid, written as #AARRGGBB. For example,
// itemHeight 28 adds "QMenu::item{min-height:28px;padding:0 16px 0 8px;}".
QString StyleSheet(const pugi::xml_node& m, int itemHeight) {
  QString css;
  auto color = [&](const char* attr) {
    const QColor c = ParseColor(QString::fromUtf8(m.attribute(attr).value()));
    return c.isValid() ? c.name(QColor::HexArgb) : QString();
  };
  const QString bk = color("colorBkgnd"), text = color("colorText"), sel = color("colorSelBkgnd");
  css += QStringLiteral("QMenu{%1%2}").arg(bk.isEmpty() ? QString() : QStringLiteral("background:%1;").arg(bk),
                                          text.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(text));
  if (itemHeight > 0)
    css += QStringLiteral("QMenu::item{min-height:%1px;padding:0 16px 0 8px;}").arg(itemHeight);
  if (!sel.isEmpty()) css += QStringLiteral("QMenu::item:selected{background:%1;}").arg(sel);
  return css;
}

}  // namespace

SMenu::SMenu() = default;
SMenu::~SMenu() = default;

bool SMenu::LoadMenu(const QString& resName) {
  const SApplication* app = SApplication::Get();
  pugi::xml_document doc;
  if (!app || !app->LoadXmlDocument(doc, resName)) return false;
  return LoadMenuFromXml(doc.document_element());
}

bool SMenu::LoadMenuFromXml(const pugi::xml_node& m) {
  if (!m) return false;
  const SApplication* app = SApplication::Get();
  SSkin* icons = app ? app->GetSkin(QString::fromUtf8(m.attribute("iconSkin").value())) : nullptr;
  m_menu = std::make_unique<QMenu>();
  // The height is kept on the menu so TrackPopupMenu can scale it later without the XML.
  m_menu->setProperty("kbItemHeight", m.attribute("itemHeight").as_int(0));
  m_menu->setProperty("kbCss", QString());
  m_menu->setMinimumWidth(m.attribute("minWidth").as_int(0));
  m_menu->setStyleSheet(StyleSheet(m, m.attribute("itemHeight").as_int(0)));
  AddItems(m_menu.get(), m, icons);
  return true;
}

void SMenu::HideItem(int id) {
  if (!m_menu) return;
  // QMenu leaves out separators at the ends and side by side (its separators
  // are collapsible by default); said here, as the promise depends on it.
  m_menu->setSeparatorsCollapsible(true);
  HideItems(m_menu.get(), id);
}

int SMenu::TrackPopupMenu(unsigned flags, QPoint screenPt, SHostWnd* owner, int scale) {
  if (!m_menu) return 0;
  const int h = m_menu->property("kbItemHeight").toInt();
  // The scaled rule is appended after the base one so it takes precedence. For example, h 28 at
  // scale 150 gives min-height 42px. A scale of 100, 0 or below leaves the sheet untouched.
  if (h > 0 && scale > 0 && scale != 100)
    m_menu->setStyleSheet(m_menu->styleSheet() +
                          QStringLiteral("QMenu::item{min-height:%1px;}").arg(h * scale / 100));
  QAction* chosen = m_menu->exec(screenPt);
  const int id = chosen ? chosen->data().toInt() : 0;
  if (id != 0 && owner && !(flags & kTpmReturnCmd))
    owner->PostMessage(kWmCommand, static_cast<MsgParam>(id & 0xFFFF), 0);
  return id;
}

}  // namespace kb::ui
