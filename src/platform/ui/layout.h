#pragma once
// Builds control trees from layout XML.

#include <QString>

namespace pugi {
class xml_node;
}

namespace kb::ui {

class SWindow;

// Applies the element's style class and attributes to `wnd`, builds its
// child elements as controls (or hands them to OnChildXml), resolves
// <include src="..."/>, then calls OnInitFinished. Unknown classes are
// skipped with their subtree. Returns the number of controls created.
int InitFromXml(SWindow* wnd, const pugi::xml_node& el);
// Builds the element's children under `parent`.
int CreateChildren(SWindow* parent, const pugi::xml_node& el);
// One control of the element's class (nullptr for an unknown class).
SWindow* CreateControl(const pugi::xml_node& el);

}  // namespace kb::ui
