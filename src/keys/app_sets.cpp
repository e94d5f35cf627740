/*
 * Checks application-set names and matches, and reads and writes the set list as XML. Load
 * remembers the file and hands its text to LoadFromText, which parses it with pugixml. Only sets
 * whose names pass CheckSetName and are not case-insensitive repeats of an earlier name are kept,
 * and only matches that pass MatchProblem. ToText writes the same shape back, and Save writes it
 * atomically to the remembered file. Add and Rename go through Usable, so an edited list keeps the
 * rules of a loaded one. Find, Remove, Rename and AddMatch look names up with exact case, while
 * uniqueness ignores ASCII case.
 */
#include "keys/app_sets.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>

#include "datafiles/xml_text.h"
#include "platform/os/atomic_file.h"
#include "platform/os/file_checks.h"

namespace kb {
namespace {

// Changes ASCII letters only: the bytes of non-ASCII UTF-8 letters compare exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [](char x, char y) { return Lower(x) == Lower(y); }) != text.end();
}

// Flags control bytes 0x00 to 0x1F, DEL and the listed characters. Bytes from 0x80 up pass, so
// UTF-8 names are allowed.
bool BadCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7F) return true;
  return std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
}

// Windows opens a device for these names, with or without an extension.
bool ReservedOnWindows(std::string_view name) {
  // The stem ends at the first dot, or is the whole name when there is none. "nul.txt" gives "nul"
  // and "COM1.log" gives "COM1", both reserved; "console" is not.
  const std::string_view stem = name.substr(0, name.find('.'));
  static constexpr std::array<std::string_view, 4> kPlain{"con", "prn", "aux", "nul"};
  for (std::string_view word : kPlain) {
    if (EqualNoCase(stem, word)) return true;
  }
  // Only the digits 1 to 9 count: "com0" and "lpt10" pass.
  if (stem.size() == 4 && (EqualNoCase(stem.substr(0, 3), "com") || EqualNoCase(stem.substr(0, 3), "lpt")))
    return stem[3] >= '1' && stem[3] <= '9';
  return false;
}

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration;

}  // namespace

// Example: {executable "firefox", class "", title "Mail"} takes a window with executable "Firefox"
// and title "Inbox - Mail". The empty class places no demand.
bool Matches(const AppMatch& match, const os::FocusedWindow& window) {
  if (match.executable.empty() && match.window_class.empty()) return false;
  if (!match.executable.empty() && !EqualNoCase(match.executable, window.executable)) return false;
  if (!match.window_class.empty() && !EqualNoCase(match.window_class, window.window_class)) return false;
  return match.title.empty() || ContainsNoCase(window.title, match.title);
}

// The order of the checks decides which problem is reported. For " a..", the blank and the ".."
// both apply, and kDots is returned. Length counts bytes, not characters.
SetNameProblem CheckSetName(std::string_view name) {
  if (name.empty()) return SetNameProblem::kEmpty;
  if (name.size() > kMaxSetNameBytes) return SetNameProblem::kTooLong;
  if (std::any_of(name.begin(), name.end(), BadCharacter)) return SetNameProblem::kBadCharacter;
  if (name.find("..") != std::string_view::npos || name.back() == '.' || name.back() == ' ' || name.front() == ' ')
    return SetNameProblem::kDots;
  if (ReservedOnWindows(name)) return SetNameProblem::kReserved;
  return SetNameProblem::kNone;
}

std::string_view SetNameProblemText(SetNameProblem problem) {
  switch (problem) {
    case SetNameProblem::kNone: return {};
    case SetNameProblem::kEmpty: return "The set needs a name.";
    // The 64 here must follow kMaxSetNameBytes.
    case SetNameProblem::kTooLong: return "The name is too long: a set name has at most 64 bytes.";
    case SetNameProblem::kBadCharacter:
      return "The name holds a character a file name cannot have (/ \\ : * ? \" < > | or a control character).";
    case SetNameProblem::kDots:
      return "The name may not hold \"..\", nor begin with a blank or end with a dot or a blank.";
    case SetNameProblem::kReserved:
      return "The name is a device name on Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9).";
    case SetNameProblem::kTaken: return "Another set already has this name.";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

std::string_view MatchProblem(const AppMatch& match) {
  if (match.executable.empty() && match.window_class.empty())
    return "Say which application: give its executable name or its window class (app id).";
  return {};
}

std::filesystem::path AppSetFile(const std::filesystem::path& data_folder, std::string_view name) {
  // Names are UTF-8; a path made from plain chars would read them in the
  // system's code page on Windows.
  const std::string file = std::string(name) + ".xml";
  return data_folder / kAppSetFolderName / std::filesystem::path(std::u8string(file.begin(), file.end()));
}

// path_ is remembered even when reading fails, so a later Save writes there. If exists itself
// reports an error, the code goes on to IsPlainFile rather than treating the file as missing.
bool AppSetList::Load(const std::filesystem::path& file) {
  path_ = file;
  sets_.clear();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) return true;
  if (!os::IsPlainFile(file)) return false;
  std::ifstream in(file, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // istreambuf_iterator does not set stream flags at end of file, so this catches a stream that
  // failed, such as one that could not be opened.
  if (!in.good() && !in.eof()) return false;
  return LoadFromText(text);
}

// The new list is built aside and moved into sets_ only on success. A parse error or a missing
// <appsets> root leaves the list empty and gives false.
bool AppSetList::LoadFromText(std::string_view text) {
  sets_.clear();
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8)) return false;
  const pugi::xml_node root = doc.child("appsets");
  if (!root) return false;
  std::vector<AppSet> sets;
  for (pugi::xml_node node : root.children("set")) {
    AppSet set;
    set.name = node.attribute("name").value();
    // A name that is no safe file name, or a second set of the same name,
    // is dropped: it could lead out of the folder or hide the first.
    if (CheckSetName(set.name) != SetNameProblem::kNone) continue;
    // The first of two case-insensitive equal names wins: with "Firefox" then "firefox", the
    // second is dropped.
    if (std::any_of(sets.begin(), sets.end(), [&](const AppSet& s) { return EqualNoCase(s.name, set.name); }))
      continue;
    for (pugi::xml_node m : node.children("match")) {
      AppMatch match{m.attribute("executable").value(), m.attribute("class").value(), m.attribute("title").value()};
      if (MatchProblem(match).empty()) set.matches.push_back(std::move(match));
    }
    // A set whose matches were all dropped is still kept, with no matches.
    sets.push_back(std::move(set));
  }
  sets_ = std::move(sets);
  return true;
}

// An empty list becomes <appsets/>. A set without matches is written self-closed. Every match
// writes all three attributes, even empty ones, so LoadFromText reads back the same fields.
std::string AppSetList::ToText() const {
  XmlTextWriter out;
  out.Open(0, "appsets");
  if (sets_.empty()) {
    out.EndEmpty();
    return out.Take();
  }
  out.EndStartTag();
  for (const AppSet& set : sets_) {
    out.Open(1, "set");
    out.Attribute("name", set.name);
    if (set.matches.empty()) {
      out.EndEmpty();
      continue;
    }
    out.EndStartTag();
    for (const AppMatch& match : set.matches) {
      out.Open(2, "match");
      out.Attribute("executable", match.executable);
      out.Attribute("class", match.window_class);
      out.Attribute("title", match.title);
      out.EndEmpty();
    }
    out.Close(1, "set");
  }
  out.Close(0, "appsets");
  return out.Take();
}

// False when no file was ever remembered through Load.
bool AppSetList::Save() const { return !path_.empty() && os::WriteFileAtomically(path_, ToText()); }

const AppSet* AppSetList::Find(std::string_view name) const {
  for (const AppSet& set : sets_) {
    if (set.name == name) return &set;
  }
  return nullptr;
}

// List order is priority: the first set with any taking match wins, even if a later set matches
// more closely.
const AppSet* AppSetList::SetFor(const os::FocusedWindow& window) const {
  for (const AppSet& set : sets_) {
    for (const AppMatch& match : set.matches) {
      if (Matches(match, window)) return &set;
    }
  }
  return nullptr;
}

// except lets a set keep its own name under a new case, so renaming "firefox" to "Firefox" is not
// refused as kTaken.
SetNameProblem AppSetList::Usable(std::string_view name, const AppSet* except) const {
  if (const SetNameProblem problem = CheckSetName(name); problem != SetNameProblem::kNone) return problem;
  for (const AppSet& set : sets_) {
    if (&set != except && EqualNoCase(set.name, name)) return SetNameProblem::kTaken;
  }
  return SetNameProblem::kNone;
}

// Matches are not checked here.
SetNameProblem AppSetList::Add(AppSet set) {
  const SetNameProblem problem = Usable(set.name, nullptr);
  if (problem == SetNameProblem::kNone) sets_.push_back(std::move(set));
  return problem;
}

// Removes every set with exactly this name; true when at least one went.
bool AppSetList::Remove(std::string_view name) {
  return std::erase_if(sets_, [&](const AppSet& set) { return set.name == name; }) > 0;
}

SetNameProblem AppSetList::Rename(std::string_view from, std::string_view to) {
  auto it = std::find_if(sets_.begin(), sets_.end(), [&](const AppSet& set) { return set.name == from; });
  // A `from` that names no set gives kEmpty.
  if (it == sets_.end()) return SetNameProblem::kEmpty;
  const SetNameProblem problem = Usable(to, &*it);
  if (problem == SetNameProblem::kNone) it->name = std::string(to);
  return problem;
}

// Adds to the first set with exactly this name, without checking the match.
bool AppSetList::AddMatch(std::string_view name, const AppMatch& match) {
  for (AppSet& set : sets_) {
    if (set.name != name) continue;
    set.matches.push_back(match);
    return true;
  }
  return false;
}

}  // namespace kb
