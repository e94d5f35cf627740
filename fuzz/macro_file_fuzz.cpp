// Fuzzes the reading of macro.xml. Whatever the input, loading must not
// misbehave; a library that loads must save exactly as the XML library would
// print it, and the saved text must load back into the same library.
#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>

#include "fuzz_check.h"
#include "macros/macro_library.h"
#include "pugi_text.h"

namespace {

// Builds macro.xml node by node: one config element whose settings are attributes in a fixed
// order, then a macro element with a group per library group and an item per event, both in
// library order, printed by pugixml.
std::string Reference(const kb::MacroLibrary& library) {
  pugi::xml_document doc;
  const kb::MacroSettings& s = library.settings();
  pugi::xml_node config = doc.append_child("config");
  config.append_attribute("type") = s.type;
  config.append_attribute("repeat") = s.repeat;
  config.append_attribute("mode") = s.mode;
  config.append_attribute("delay") = s.delay;
  config.append_attribute("media") = s.media;
  config.append_attribute("function") = s.function;
  config.append_attribute("group") = s.group;
  // The cast makes pugixml print skcode through its int overload, as a decimal number.
  config.append_attribute("skcode") = static_cast<int>(s.skcode);
  config.append_attribute("play") = s.play;
  // combo is written only when it is not empty.
  if (!s.combo.empty()) config.append_attribute("combo") = s.combo.c_str();
  pugi::xml_node macro = doc.append_child("macro");
  for (const kb::MacroGroup& group : library.groups()) {
    pugi::xml_node g = macro.append_child("group");
    g.append_attribute("name") = group.name.c_str();
    for (const kb::MacroEvent& event : group.events()) {
      pugi::xml_node item = g.append_child("item");
      item.append_attribute("code") = event.code;
      item.append_attribute("state") = event.state;
      item.append_attribute("delay") = event.delay;
      item.append_attribute("name") = event.name.c_str();
    }
  }
  return kb::fuzz::PrintedByPugi(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kb::fuzz::Require;
  const std::string text = kb::fuzz::InputText(data, size);
  kb::MacroLibrary library;
  // Input the library refuses is only checked for not misbehaving.
  if (!library.LoadFromText(text)) return 0;
  const std::string saved = library.ToText();
  // The direct writer must match the reference byte for byte.
  Require(saved == Reference(library), "macro.xml differs from the XML library's printing");
  kb::MacroLibrary again;
  // Saved text must load again and give equal settings and groups, so saving loses nothing that
  // loading kept.
  Require(again.LoadFromText(saved), "a saved macro.xml does not load");
  Require(again.settings() == library.settings(), "settings changed through save and load");
  Require(again.groups() == library.groups(), "groups changed through save and load");
  return 0;
}
