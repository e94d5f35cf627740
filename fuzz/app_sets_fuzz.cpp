// Fuzzes the reading of appsets.xml. Whatever the input, no set that loads
// may have a name that leads out of the data folder or repeats another,
// nor a match that takes every window; the list must save exactly as the
// XML library would print it and load back into the same sets.
#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>

#include "fuzz_check.h"
#include "keys/app_sets.h"
#include "pugi_text.h"

namespace {

std::string Reference(const std::vector<kb::AppSet>& sets) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("appsets");
  for (const kb::AppSet& set : sets) {
    pugi::xml_node s = root.append_child("set");
    s.append_attribute("name") = set.name.c_str();
    for (const kb::AppMatch& match : set.matches) {
      pugi::xml_node m = s.append_child("match");
      m.append_attribute("executable") = match.executable.c_str();
      m.append_attribute("class") = match.window_class.c_str();
      m.append_attribute("title") = match.title.c_str();
    }
  }
  return kb::fuzz::PrintedByPugi(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kb::fuzz::Require;
  const std::string text = kb::fuzz::InputText(data, size);
  kb::AppSetList list;
  if (!list.LoadFromText(text)) {
    Require(list.Sets().empty(), "a list that failed to load kept sets");
    return 0;
  }
  kb::AppSetList check;
  for (const kb::AppSet& set : list.Sets()) {
    Require(kb::CheckSetName(set.name) == kb::SetNameProblem::kNone, "a set name that is no safe file name loaded");
    const std::filesystem::path file = kb::AppSetFile("/data", set.name);
    Require(file.parent_path() == std::filesystem::path("/data/records"), "a set file outside the records folder");
    Require(check.Add(set) == kb::SetNameProblem::kNone, "two sets of one name loaded");
    for (const kb::AppMatch& match : set.matches) Require(kb::MatchProblem(match).empty(), "an unusable match loaded");
  }
  const std::string saved = list.ToText();
  Require(saved == Reference(list.Sets()), "appsets.xml differs from the XML library's printing");
  kb::AppSetList again;
  Require(again.LoadFromText(saved), "a saved appsets.xml does not load");
  Require(again.Sets() == list.Sets(), "sets changed through save and load");
  return 0;
}
