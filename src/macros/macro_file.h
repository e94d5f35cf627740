#pragma once
// Macro files ("*.mcr"): macro groups a user exports from the macro dialog
// and another imports. A file is an XML document whose root "macro" element
// holds "group" elements exactly as macro.xml writes them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "macros/macro_library.h"

namespace kb {

// Whether the text after the last "." of the file name is "mcr", in any case.
bool HasMacroFileExtension(const std::filesystem::path& file);
// `chosen` itself when it has the extension, else `chosen` with ".mcr" appended.
std::filesystem::path WithMacroFileExtension(const std::filesystem::path& chosen);

// The file's bytes for one group (UTF-8, with the XML declaration).
std::string MacroFileText(const MacroGroup& group);
// Writes the file atomically; false (and the old file kept) on failure.
bool WriteMacroFile(const std::filesystem::path& file, const MacroGroup& group);

enum class MacroFileError {
  kNone,
  kExtension,         // the name does not end in .mcr
  kUnreadable,        // missing, not an ordinary file, or cannot be opened
  kNotXml,            // not a well-formed XML document
  kNoMacroRoot,       // the first element is not "macro"
  kNoGroups,          // the "macro" element holds no group
  kGroupWithoutName,  // a group lacks its "name" attribute
};

struct MacroFileContent {
  std::vector<MacroGroup> groups;  // in file order; empty unless error is kNone
  MacroFileError error = MacroFileError::kNone;
};

// Reads a macro file. Events are read as leniently as macro.xml's.
MacroFileContent ReadMacroFile(const std::filesystem::path& file);
// The same for a document already in memory (no extension check).
MacroFileContent ParseMacroFileText(std::string_view text);

// One line for the user: what is wrong and what to do about it.
std::string_view MacroFileErrorText(MacroFileError error);
// The line shown when an export cannot be written.
inline constexpr std::string_view kMacroFileWriteFailed =
    "The macro file could not be written. Choose a folder you are allowed to write to.";

}  // namespace kb
