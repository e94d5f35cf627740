/*
 * Reads and writes macro files: group elements under a root "macro" element, built with the same
 * group routines as macro.xml. Reading checks the extension, then that the path is a plain file,
 * then parses and hands the document to FromDocument. Writing wraps one group in a macro element
 * and passes the bytes to the atomic writer. Every failure yields no groups and one error value,
 * which MacroFileErrorText turns into a sentence.
 */
#include "macros/macro_file.h"

#include <pugixml.hpp>

#include "datafiles/xml_text.h"
#include "macros/macro_xml.h"
#include "platform/os/atomic_file.h"
#include "platform/os/file_checks.h"

namespace kb {

namespace {

constexpr std::string_view kExtension = "mcr";

// Any failure discards groups already read, so a caller gets either all the groups or none.
MacroFileContent Fail(MacroFileError error) { return {{}, error}; }

MacroFileContent FromDocument(const pugi::xml_document& doc) {
  const pugi::xml_node root = doc.document_element();
  // Only the first element counts: a macro.xml, whose config element comes before its macro
  // element, is refused here with kNoMacroRoot.
  if (std::string_view(root.name()) != "macro") return Fail(MacroFileError::kNoMacroRoot);
  MacroFileContent content;
  for (const pugi::xml_node& node : root.children()) {
    if (node.type() != pugi::node_element) continue;
    // Any child element is taken as a group whatever its tag; one without a name rejects the whole
    // file, even after good groups.
    if (!node.attribute("name")) return Fail(MacroFileError::kGroupWithoutName);
    content.groups.push_back(ReadGroup(node));
  }
  if (content.groups.empty()) return Fail(MacroFileError::kNoGroups);
  return content;
}

}  // namespace

bool HasMacroFileExtension(const std::filesystem::path& file) {
  // The native form: a Windows name need not be representable in narrow
  // text. A copy: filename() is a temporary.
  const std::filesystem::path::string_type name = file.filename().native();
  // Example: "Keys.MCR" has its last dot at 4 and three characters after it, which lowercase to
  // "mcr"; "keys.mcrx" fails on the length, and "mcr" with no dot fails at once.
  const auto dot = name.rfind('.');
  if (dot == name.npos || name.size() - dot - 1 != kExtension.size()) return false;
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    const int c = static_cast<int>(name[dot + 1 + i]);
    // Only ASCII capitals are lowered, by hand, so the test does not depend on the locale.
    const int lower = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
    if (lower != kExtension[i]) return false;
  }
  return true;
}

std::filesystem::path WithMacroFileExtension(const std::filesystem::path& chosen) {
  if (HasMacroFileExtension(chosen)) return chosen;
  std::filesystem::path file = chosen;
  // Appended, not replacing another extension: "list.txt" becomes "list.txt.mcr".
  file += ".mcr";
  return file;
}

std::string MacroFileText(const MacroGroup& group) {
  XmlTextWriter out;
  out.Reserve(128 + group.events().size() * 64);
  out.Open(0, "macro");
  out.EndStartTag();
  WriteGroup(out, group);
  out.Close(0, "macro");
  return out.Take();
}

bool WriteMacroFile(const std::filesystem::path& file, const MacroGroup& group) {
  return os::WriteFileAtomically(file, MacroFileText(group));
}

MacroFileContent ReadMacroFile(const std::filesystem::path& file) {
  // The name is checked before the disk is touched, so a wrong extension is reported even for a
  // missing file.
  if (!HasMacroFileExtension(file)) return Fail(MacroFileError::kExtension);
  if (!os::IsPlainFile(file)) return Fail(MacroFileError::kUnreadable);
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_file(file.c_str(), pugi::parse_default, pugi::encoding_utf8);
  // Failures of reading map to kUnreadable; every other failed status is taken as malformed XML.
  if (result.status == pugi::status_file_not_found || result.status == pugi::status_io_error ||
      result.status == pugi::status_out_of_memory)
    return Fail(MacroFileError::kUnreadable);
  if (!result) return Fail(MacroFileError::kNotXml);
  return FromDocument(doc);
}

MacroFileContent ParseMacroFileText(std::string_view text) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
    return Fail(MacroFileError::kNotXml);
  return FromDocument(doc);
}

std::string_view MacroFileErrorText(MacroFileError error) {
  switch (error) {
    case MacroFileError::kNone:
      return {};
    case MacroFileError::kExtension:
      return "Not a macro file: the name does not end in .mcr. Choose a file exported from the macro list.";
    case MacroFileError::kUnreadable:
      return "The macro file cannot be read. Check that it still exists and that you may open it.";
    case MacroFileError::kNotXml:
      return "Not a macro file: its content is not XML. Choose a file exported from the macro list.";
    case MacroFileError::kNoMacroRoot:
      return "Not a macro file: it holds no macro element. Choose a file exported from the macro list.";
    case MacroFileError::kNoGroups:
      return "The macro file holds no macro group, so nothing was imported.";
    case MacroFileError::kGroupWithoutName:
      return "Not a macro file: one of its groups has no name. Choose a file exported from the macro list.";
  }
  return {};
}

}  // namespace kb
