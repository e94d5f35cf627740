#include "keys/key_record_store.h"

#include <algorithm>
#include <pugixml.hpp>

#include "app/number_text.h"
#include "app/xml_text.h"
#include "platform/os/atomic_file.h"

namespace kb {
namespace {

std::string_view Text(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).as_string();
}

MacroEvent ReadItem(const pugi::xml_node& node) {
  return MacroEvent{TextToUInt32(Text(node, "code"), 16), TextToUInt32(Text(node, "state"), 10),
                    TextToUInt32(Text(node, "delay"), 10), std::string(Text(node, "name"))};
}

KeyRecord ReadRecord(const pugi::xml_node& node) {
  KeyRecord record;
  record.code = TextToUInt32(Text(node, "code"), 16);
  record.play = TextToInt32(Text(node, "play"), 10);
  record.type = TextToInt32Bits(Text(node, "type"), 10);
  record.repeat = TextToInt32Bits(Text(node, "repeat"), 10);
  record.name = Text(node, "name");
  record.group = Text(node, "group");
  for (const pugi::xml_node& item : node.children()) {
    if (item.type() == pugi::node_element) record.items.push_back(ReadItem(item));
  }
  return record;
}

void WriteRecord(XmlTextWriter& out, const KeyRecord& record) {
  out.Open(0, "record");
  out.HexAttribute("code", record.code);
  out.Attribute("play", record.play);
  out.Attribute("type", record.type);
  out.Attribute("repeat", record.repeat);
  out.Attribute("name", record.name);
  out.Attribute("group", record.group);
  if (record.items.empty()) {
    out.EndEmpty();
    return;
  }
  out.EndStartTag();
  for (const MacroEvent& item : record.items) {
    out.Open(1, "item");
    out.HexAttribute("code", item.code);
    out.Attribute("state", std::int64_t{item.state});
    out.Attribute("delay", std::int64_t{item.delay});
    out.Attribute("name", item.name);
    out.EndEmpty();
  }
  out.Close(0, "record");
}

// A document with only the declaration is what an empty store saves; the
// parser reports it as lacking a document element.
bool ParsedOrEmpty(const pugi::xml_parse_result& result, const pugi::xml_document& doc) {
  if (result) return true;
  return result.status == pugi::status_no_document_element &&
         doc.first_child().type() == pugi::node_declaration;
}

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration;

std::optional<std::vector<KeyRecord>> ReadRecords(const pugi::xml_document& doc,
                                                  const pugi::xml_parse_result& result) {
  if (!ParsedOrEmpty(result, doc)) return std::nullopt;
  std::vector<KeyRecord> records;
  for (const pugi::xml_node& node : doc.children()) {
    if (node.type() == pugi::node_element) records.push_back(ReadRecord(node));
  }
  return records;
}

}  // namespace

KeyRecordStore& KeyRecordStore::Instance() {
  // Never destroyed: the key event thread may still scan it at exit.
  static KeyRecordStore* const instance = new KeyRecordStore;
  return *instance;
}

bool KeyRecordStore::Load(const std::filesystem::path& file) {
  if (file.empty()) return false;
  {
    std::lock_guard lock(mutex_);
    path_ = file;
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_file(file.c_str(), kParseOptions, pugi::encoding_utf8);
  std::optional<std::vector<KeyRecord>> records = ReadRecords(doc, result);
  if (!records) return false;
  std::lock_guard lock(mutex_);
  records_ = std::move(*records);
  return true;
}

bool KeyRecordStore::LoadFromText(std::string_view text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  std::optional<std::vector<KeyRecord>> records = ReadRecords(doc, result);
  if (!records) return false;
  std::lock_guard lock(mutex_);
  records_ = std::move(*records);
  return true;
}

std::string KeyRecordStore::ToText() const {
  XmlTextWriter out;
  std::lock_guard lock(mutex_);
  for (const KeyRecord& record : records_) WriteRecord(out, record);
  return out.Take();
}

bool KeyRecordStore::Save() const {
  std::lock_guard save_lock(save_mutex_);
  std::filesystem::path file = path();
  // The text is taken under the lock; the disk write happens outside it so
  // that a slow flush never holds up the key event thread.
  return os::WriteFileAtomically(file, ToText());
}

std::filesystem::path KeyRecordStore::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void KeyRecordStore::AddOrReplace(const KeyRecord& record) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(records_.begin(), records_.end(),
                         [&](const KeyRecord& r) { return r.code == record.code; });
  if (it == records_.end()) {
    records_.push_back(record);
  } else {
    *it = record;
  }
}

bool KeyRecordStore::Remove(KeyCode code) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(records_.begin(), records_.end(),
                         [&](const KeyRecord& r) { return r.code == code; });
  if (it == records_.end()) return false;
  records_.erase(it);
  return true;
}

void KeyRecordStore::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

std::size_t KeyRecordStore::Count() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

std::optional<KeyRecord> KeyRecordStore::Find(KeyCode code) const {
  std::lock_guard lock(mutex_);
  for (const KeyRecord& r : records_) {
    if (r.code == code) return r;
  }
  return std::nullopt;
}

std::vector<KeyRecord> KeyRecordStore::Snapshot() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace kb
