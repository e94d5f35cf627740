#include "keys/key_record_store.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <pugixml.hpp>

#include "datafiles/number_text.h"
#include "datafiles/xml_text.h"
#include "platform/os/atomic_file.h"
#include "platform/os/file_checks.h"

namespace kb {

using os::IsPlainFile;
namespace {

// True when the NUL-terminated `text` is exactly `word`, without measuring
// `text` first.
bool Is(const char* text, std::string_view word) {
  for (const char c : word) {
    if (*text++ != c) return false;
  }
  return *text == '\0';
}

// The values of `names` on `node`, in one pass over its attributes (a
// lookup per name would rescan them each time). As with a lookup by name,
// the first of duplicate attributes counts; a missing one reads as "".
template <std::size_t N>
std::array<const char*, N> Attributes(const pugi::xml_node& node,
                                      const std::array<std::string_view, N>& names) {
  std::array<const char*, N> values;
  values.fill(nullptr);
  std::size_t missing = N;
  std::size_t expected = 0;  // files written here list them in this order
  for (pugi::xml_attribute attribute = node.first_attribute(); missing > 0;
       attribute = attribute.next_attribute()) {
    // Parsed attributes always have a name; the empty one marks the end.
    const char* name = attribute.name();
    if (*name == '\0') break;
    std::size_t found = N;
    if (expected < N && !values[expected] && Is(name, names[expected])) {
      found = expected;
    } else {
      for (std::size_t i = 0; i < N; ++i) {
        if (!values[i] && Is(name, names[i])) {
          found = i;
          break;
        }
      }
    }
    if (found == N) continue;
    values[found] = attribute.value();
    --missing;
    expected = found + 1;
  }
  for (const char*& value : values) {
    if (!value) value = "";
  }
  return values;
}

constexpr std::array<std::string_view, 4> kItemAttributes{"code", "state", "delay", "name"};
constexpr std::array<std::string_view, 6> kRecordAttributes{"code", "play",  "type",
                                                            "repeat", "name", "group"};

void ReadItem(const pugi::xml_node& node, MacroEvent& item) {
  const auto [code, state, delay, name] = Attributes(node, kItemAttributes);
  item.code = TextToUInt32(code, 16);
  item.state = TextToUInt32(state, 10);
  item.delay = TextToUInt32(delay, 10);
  item.name = name;
}

// Fills `record` in place. `items` is scratch space kept across records, so
// that each record's list is allocated once, at its final size.
void ReadRecord(const pugi::xml_node& node, KeyRecord& record, std::vector<MacroEvent>& items) {
  const auto [code, play, type, repeat, name, group] = Attributes(node, kRecordAttributes);
  record.code = TextToUInt32(code, 16);
  record.play = TextToInt32(play, 10);
  record.type = TextToInt32Bits(type, 10);
  record.repeat = TextToInt32Bits(repeat, 10);
  record.name = name;
  record.group = group;
  std::size_t count = 0;
  for (pugi::xml_node item = node.first_child();; item = item.next_sibling()) {
    const pugi::xml_node_type type = item.type();
    if (type == pugi::node_null) break;
    if (type != pugi::node_element) continue;
    if (count == items.size()) items.emplace_back();
    ReadItem(item, items[count++]);
  }
  record.items.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count));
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

// `buffer` is scratch memory for the text, usually the previous save's.
std::string RecordsText(const std::vector<KeyRecord>& records, std::string buffer) {
  XmlTextWriter out(std::move(buffer));
  std::size_t estimate = 0;
  for (const KeyRecord& record : records) estimate += 96 + record.items.size() * 64;
  out.Reserve(estimate);
  for (const KeyRecord& record : records) WriteRecord(out, record);
  return out.Take();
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
  std::vector<MacroEvent> items;
  // The walk asks the library as little as it can: every call into it costs
  // about as much as the work done per attribute.
  for (pugi::xml_node node = doc.first_child();; node = node.next_sibling()) {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_null) break;
    if (type == pugi::node_element) ReadRecord(node, records.emplace_back(), items);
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
  if (!IsPlainFile(file)) return false;
  pugi::xml_document doc;
  const pugi::xml_parse_result result =
      doc.load_file(file.c_str(), kParseOptions, pugi::encoding_utf8);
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
  std::lock_guard lock(mutex_);
  return RecordsText(records_, {});
}

bool KeyRecordStore::Save() const {
  std::lock_guard save_lock(save_mutex_);
  std::filesystem::path file;
  {
    // The text is taken under the lock; the disk write happens outside it
    // so that a slow flush never holds up the key event thread.
    std::lock_guard lock(mutex_);
    file = path_;
    save_buffer_ = RecordsText(records_, std::move(save_buffer_));
  }
  return os::WriteFileAtomically(file, save_buffer_);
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

void KeyRecordStore::Replace(std::filesystem::path file, std::vector<KeyRecord> records) {
  std::lock_guard lock(mutex_);
  path_ = std::move(file);
  records_ = std::move(records);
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
