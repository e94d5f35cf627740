#pragma once
#include <QString>

namespace pugi {
class xml_node;
}

namespace kb::ui {

class SApplication;

// The look of the widgets Qt draws itself (combo boxes, sliders, edits, list
// headers): a palette by colour role and a style sheet, both named by the
// UI definitions as <palette src=".."/> and <qss src=".."/>. "%PACKAGE%" in
// a style sheet stands for the folder of the package that holds it, so that
// sheets can point at the package's own images.
void ApplyPalette(const pugi::xml_node& root);
void ApplyStyleSheet(const SApplication& app, const QString& resName);

}  // namespace kb::ui
