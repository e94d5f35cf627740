/*
 * Holds the macro library in memory and converts it to and from macro.xml, whose top level carries
 * a config element with the dialog's settings and a macro element with the groups. Load and
 * LoadFromText parse and pass the document to Fill, which replaces the groups; ToText builds the
 * bytes that Save writes atomically to the path Load remembered. The group routines here also
 * serve macro files, so both formats share one group layout. Adding, deleting and renaming a group
 * save at once; edits through mutable_groups or a group's events wait for the next Save.
 */
#include "macros/macro_library.h"

#include <algorithm>
#include <iterator>
#include <pugixml.hpp>
#include <utility>

#include "datafiles/number_text.h"
#include "datafiles/xml_text.h"
#include "macros/macro_xml.h"
#include "platform/os/atomic_file.h"
#include "platform/os/file_checks.h"

namespace kb {

using os::IsPlainFile;
namespace {

std::uint32_t UnsignedAttribute(const pugi::xml_node& node, const char* name) {
  return TextToUInt32(node.attribute(name).as_string(), 10);
}

std::int32_t Int32Attribute(const pugi::xml_node& node, const char* name) {
  return TextToInt32Bits(node.attribute(name).as_string(), 10);
}

// A missing attribute reads as 0, not as the default.
MacroSettings ReadSettings(const pugi::xml_node& config) {
  MacroSettings s;
  s.play = Int32Attribute(config, "play");
  s.type = Int32Attribute(config, "type");
  s.repeat = Int32Attribute(config, "repeat");
  s.delay = Int32Attribute(config, "delay");
  s.mode = Int32Attribute(config, "mode");
  s.media = Int32Attribute(config, "media");
  s.function = Int32Attribute(config, "function");
  s.group = Int32Attribute(config, "group");
  s.skcode = UnsignedAttribute(config, "skcode");
  s.combo = config.attribute("combo").as_string();
  return s;
}

void WriteSettings(XmlTextWriter& out, const MacroSettings& s) {
  out.Open(0, "config");
  out.Attribute("type", s.type);
  out.Attribute("repeat", s.repeat);
  out.Attribute("mode", s.mode);
  out.Attribute("delay", s.delay);
  out.Attribute("media", s.media);
  out.Attribute("function", s.function);
  out.Attribute("group", s.group);
  out.Attribute("skcode", static_cast<std::int32_t>(s.skcode));
  out.Attribute("play", s.play);
  // Written only once there is one, so a library without it keeps its bytes.
  if (!s.combo.empty()) out.Attribute("combo", s.combo);
  out.EndEmpty();
}

}  // namespace

MacroGroup ReadGroup(const pugi::xml_node& node) {
  std::vector<MacroEvent> events;
  // The child count includes text and comment nodes, so this is only an upper bound on the events.
  events.reserve(static_cast<std::size_t>(std::distance(node.begin(), node.end())));
  for (const pugi::xml_node& item : node.children()) {
    // Non-element children are skipped; element tags are not checked.
    if (item.type() != pugi::node_element) continue;
    events.push_back(MacroEvent{UnsignedAttribute(item, "code"), UnsignedAttribute(item, "state"),
                                UnsignedAttribute(item, "delay"),
                                item.attribute("name").as_string()});
  }
  return MacroGroup(node.attribute("name").as_string(), std::move(events));
}

void WriteGroup(XmlTextWriter& out, const MacroGroup& group) {
  out.Open(1, "group");
  out.Attribute("name", group.name);
  // An empty group becomes a self-closed element rather than an open and close pair.
  if (group.events().empty()) {
    out.EndEmpty();
    return;
  }
  out.EndStartTag();
  for (const MacroEvent& event : group.events()) {
    out.Open(2, "item");
    out.Attribute("code", std::int64_t{event.code});
    out.Attribute("state", std::int64_t{event.state});
    out.Attribute("delay", std::int64_t{event.delay});
    out.Attribute("name", event.name);
    out.EndEmpty();
  }
  out.Close(1, "group");
}

MacroLibrary& MacroLibrary::Instance() {
  // A function-local static is initialised once, on the first call, even when several threads
  // call.
  static MacroLibrary* const instance = new MacroLibrary;
  return *instance;
}

void MacroLibrary::Reset() {
  settings_ = MacroSettings{};
  groups_.clear();
}

bool MacroLibrary::Load(const std::filesystem::path& file) {
  path_ = file;
  // The path is kept even when the file cannot be read, so a later Save writes to it.
  if (!IsPlainFile(file)) return false;
  pugi::xml_document doc;
  if (!doc.load_file(file.c_str(), pugi::parse_default, pugi::encoding_utf8)) return false;
  Fill(doc);
  return true;
}

bool MacroLibrary::LoadFromText(std::string_view text) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
    return false;
  Fill(doc);
  return true;
}

void MacroLibrary::Fill(const pugi::xml_document& doc) {
  groups_.clear();
  // The groups are replaced even when the document has no macro element, leaving none; the
  // settings change only when a config element is present.
  for (const pugi::xml_node& node : doc.child("macro").children()) {
    if (node.type() == pugi::node_element) groups_.push_back(ReadGroup(node));
  }
  if (const pugi::xml_node config = doc.child("config")) settings_ = ReadSettings(config);
}

std::string MacroLibrary::ToText() const {
  XmlTextWriter out;
  // Only a reservation: 256 bytes plus 64 per group and 64 per event, so a group of 10 events adds
  // 704.
  std::size_t estimate = 256;
  for (const MacroGroup& group : groups_) estimate += 64 + group.events().size() * 64;
  out.Reserve(estimate);
  // Config comes first; Fill finds both elements by name, but the macro file reader takes the
  // first element and so refuses this text.
  WriteSettings(out, settings_);
  if (groups_.empty()) {
    out.Open(0, "macro");
    out.EndEmpty();
    return out.Take();
  }
  out.Open(0, "macro");
  out.EndStartTag();
  for (const MacroGroup& group : groups_) WriteGroup(out, group);
  out.Close(0, "macro");
  return out.Take();
}

bool MacroLibrary::Save() const { return os::WriteFileAtomically(path_, ToText()); }

MacroGroup* MacroLibrary::GetGroup(int index) {
  return const_cast<MacroGroup*>(std::as_const(*this).GetGroup(index));
}

const MacroGroup* MacroLibrary::GetGroup(int index) const {
  // Example: with settings().group 2, GetGroup(-1) gives the third group; a negative stored value
  // still yields nullptr.
  if (index < 0) index = settings_.group;
  if (index < 0 || index >= GroupCount()) return nullptr;
  return &groups_[static_cast<std::size_t>(index)];
}

int MacroLibrary::AddGroup() {
  // Names start from the count and skip taken ones: with groups "Group 2" and "x" the count is 2,
  // "Group 2" is taken, and "Group 3" is added.
  for (int n = GroupCount();; ++n) {
    std::string name = "Group " + std::to_string(n);
    const bool taken = std::any_of(groups_.begin(), groups_.end(),
                                   [&](const MacroGroup& g) { return g.name == name; });
    if (taken) continue;
    groups_.emplace_back(std::move(name));
    break;
  }
  // The save result is not reported; the group stays added either way.
  Save();
  return GroupCount() - 1;
}

bool MacroLibrary::DeleteGroup(int index) {
  if (index < 0 || index >= GroupCount()) return false;
  groups_.erase(groups_.begin() + index);
  Save();
  return true;
}

bool MacroLibrary::RenameGroup(int index, std::string_view name) {
  if (index < 0 || index >= GroupCount()) return false;
  MacroGroup& group = groups_[static_cast<std::size_t>(index)];
  if (group.name == name) return false;
  group.name = name;
  Save();
  return true;
}

}  // namespace kb
