#pragma once
// Skinned popup menus from resources ("SMENU:menu_tray", "smenuex:menu_more"):
//   <menu iconSkin="skin_icons" colorBkgnd="#fff" colorText="#222"
//         colorSelBkgnd="#cde" itemHeight="28" minWidth="120">
//     <item id="1" text="Upgrade" icon="0"/>
//     <sep/>
//     <item text="More"><item id="7" text="Sub item" disable="1"/></item>
//     <item id="6" text="Exit" check="1"/>
//   </menu>
// Item texts go through the translator when the menu is shown.

#include <QPoint>
#include <QString>

#include <memory>

class QMenu;

namespace pugi {
class xml_node;
}

namespace kb::ui {

class SHostWnd;

inline constexpr unsigned kTpmReturnCmd = 0x0100;  // return the id, post nothing

class SMenu {
 public:
  SMenu();
  ~SMenu();
  SMenu(const SMenu&) = delete;
  SMenu& operator=(const SMenu&) = delete;

  bool LoadMenu(const QString& resName);
  bool LoadMenuFromXml(const pugi::xml_node& menu);
  // Hides every item with `id`, in submenus too, for a command this copy of
  // the program does not offer; a separator left at an end of the menu or
  // beside another one is not shown.
  void HideItem(int id);
  // Shows the menu with its top-left corner at the screen point and waits
  // for a choice. Returns the chosen item's id, 0 when none. Unless
  // kTpmReturnCmd is in flags, a choice is also posted to the owner as
  // kWmCommand with the id in the low word of wParam. `scale` is a percent
  // applied to the item height.
  int TrackPopupMenu(unsigned flags, QPoint screenPt, SHostWnd* owner, int scale = 100);
  QMenu* GetQMenu() const { return m_menu.get(); }

 private:
  std::unique_ptr<QMenu> m_menu;
};

}  // namespace kb::ui
