#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <vector>

namespace uires_gen {

// One generated file, named relative to the package folder.
struct NamedImage {
  QString file;
  QImage image;
};

QString KeyName(int keyboard_usage);
// The seven lighting colours, numbered as the keyboard numbers them (1-7).
QColor SwatchColor(int n);

void AddKeyboardImages(std::vector<NamedImage>& out);
void AddWindowImages(std::vector<NamedImage>& out);
void AddButtonImages(std::vector<NamedImage>& out);
void AddIcons(std::vector<NamedImage>& out);
// The program's icon for the desktop's menus at the icon theme's usual
// sizes, named as in the hicolor theme ("hicolor/48x48/apps/kbconfig.png").
void AddDesktopIcons(std::vector<NamedImage>& out);

// The positions document of the keyboard picture.
QString KeyboardPositionsXml();

}  // namespace uires_gen
