// Fuzzes the reading of record.xml. Whatever the input, loading must not
// misbehave; a store that loads must save exactly as the XML library would
// print it, and the saved text must load back into the same records.
#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>

#include "fuzz_check.h"
#include "keys/key_record_store.h"
#include "pugi_text.h"

namespace {

std::string Reference(const std::vector<kb::KeyRecord>& records) {
  using kb::fuzz::Hex;
  pugi::xml_document doc;
  for (const kb::KeyRecord& record : records) {
    pugi::xml_node r = doc.append_child("record");
    r.append_attribute("code") = Hex(record.code).c_str();
    r.append_attribute("play") = record.play;
    r.append_attribute("type") = record.type;
    r.append_attribute("repeat") = record.repeat;
    r.append_attribute("name") = record.name.c_str();
    r.append_attribute("group") = record.group.c_str();
    for (const kb::MacroEvent& event : record.items) {
      pugi::xml_node item = r.append_child("item");
      item.append_attribute("code") = Hex(event.code).c_str();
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
  kb::KeyRecordStore store;
  if (!store.LoadFromText(text)) return 0;
  const std::vector<kb::KeyRecord> records = store.Snapshot();
  const std::string saved = store.ToText();
  Require(saved == Reference(records), "record.xml differs from the XML library's printing");
  kb::KeyRecordStore again;
  Require(again.LoadFromText(saved), "a saved record.xml does not load");
  Require(again.Snapshot() == records, "records changed through save and load");
  return 0;
}
