#pragma once
// The "group" element as macro.xml holds it, shared by the library and the
// macro files users exchange, so both always read and write groups alike.

#include "macros/macro_library.h"

namespace pugi {
class xml_node;
}

namespace kb {

class XmlTextWriter;

// A group element: its "name" attribute and one event per child element,
// whatever the children's tags; missing numbers read as 0.
MacroGroup ReadGroup(const pugi::xml_node& node);
// Writes `group` as a "group" element one tab deep, its items two deep.
void WriteGroup(XmlTextWriter& out, const MacroGroup& group);

}  // namespace kb
