/*
 * Builds the XML text in a std::string used as a raw buffer. Grow hands out a pointer to the next
 * bytes and advances used_, and Expand enlarges the string when there is not enough room. The
 * string's size is its capacity, not the text's length: only the first used_ bytes are output, and
 * Take trims the string to them. Calls must come in document order: Open, then attributes, then
 * EndStartTag or EndEmpty, and Close for an element with children.
 */
#include "datafiles/xml_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace kb {
namespace {

// The constructor writes this first, so every document starts with these 22 bytes.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>\n";

// Bytes the XML writer escapes in attribute values: controls, '&', '<', '"'.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  // Every byte below 32 is marked, tab, newline and carriage return included, so they come out as
  // numeric references; bytes 128 and above are copied unchanged.
  for (int c = 0; c < 32; ++c) special[c] = true;
  special['&'] = special['<'] = special['"'] = true;
  return special;
}();

}  // namespace

// used_ starts at 0, so writing begins at offset 0 and overwrites the buffer's old bytes instead
// of appending after them.
XmlTextWriter::XmlTextWriter(std::string buffer) : text_(std::move(buffer)) { Put(kDeclaration); }

void XmlTextWriter::Expand(std::size_t bytes) {
  // Grows to at least double the current size, and to at least 256 bytes beyond the request; e.g.
  // size 0, used_ 0 and 22 bytes gives 278.
  text_.resize(std::max(text_.size() * 2, used_ + bytes + 256));
}

void XmlTextWriter::Reserve(std::size_t bytes) {
  // Grows to exactly the requested room, with no slack, and does nothing when that room is already
  // there.
  if (text_.size() - used_ < bytes) text_.resize(used_ + bytes);
}

std::string XmlTextWriter::Take() {
  // Drops the unwritten tail so the string holds only the text; used_ is reset so later writes
  // start again from the beginning.
  text_.resize(used_);
  used_ = 0;
  return std::move(text_);
}

void XmlTextWriter::Open(int depth, std::string_view name) {
  const auto tabs = static_cast<std::size_t>(depth);
  // No newline here: the start tag stays open for attributes until EndStartTag or EndEmpty.
  char* at = Grow(tabs + 1 + name.size());
  std::memset(at, '\t', tabs);
  at[tabs] = '<';
  std::memcpy(at + tabs + 1, name.data(), name.size());
}

char* XmlTextWriter::OpenAttribute(std::string_view name, std::size_t value_room) {
  // Besides the name and the value, the 4 bytes are the space, '=', the opening quote and the
  // closing quote; the caller writes the value and the closing quote.
  char* at = Grow(name.size() + 4 + value_room);
  *at++ = ' ';
  std::memcpy(at, name.data(), name.size());
  at += name.size();
  *at++ = '=';
  *at++ = '"';
  return at;
}

void XmlTextWriter::Attribute(std::string_view name, std::string_view value) {
  // Most values need no escaping: copy them whole.
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
  const auto* special = std::find_if(bytes, bytes + value.size(),
                                     [](unsigned char c) { return kSpecial[c]; });
  // With no special byte the value goes out in one memcpy, and the closing quote fills the last
  // reserved byte.
  if (special == bytes + value.size()) {
    char* at = OpenAttribute(name, value.size());
    if (!value.empty()) std::memcpy(at, value.data(), value.size());
    at[value.size()] = '"';
    return;
  }
  OpenAttribute(name, 0);
  // Zero room still reserves the closing quote's byte; giving it back lets Escaped write right
  // after the opening quote.
  used_ -= 1;  // the quote comes after the escaped value
  Escaped(value);
  Put('"');
}

void XmlTextWriter::Attribute(std::string_view name, std::int64_t value) {
  constexpr std::size_t kRoom = 20;  // "-9223372036854775808"
  char* at = OpenAttribute(name, kRoom);
  // Twenty bytes hold any int64_t in decimal; e.g. 42 takes 2 of them, and the other 18 are given
  // back below.
  char* end = std::to_chars(at, at + kRoom, value).ptr;
  *end = '"';
  used_ -= kRoom - static_cast<std::size_t>(end - at);
}

void XmlTextWriter::HexAttribute(std::string_view name, std::uint32_t value) {
  constexpr std::size_t kRoom = 8;
  char* at = OpenAttribute(name, kRoom);
  // Lowercase hex without leading zeros, and eight digits hold any uint32_t; e.g. 255 writes "ff"
  // and gives back 6 bytes.
  char* end = std::to_chars(at, at + kRoom, value, 16).ptr;
  *end = '"';
  used_ -= kRoom - static_cast<std::size_t>(end - at);
}

void XmlTextWriter::Close(int depth, std::string_view name) {
  const auto tabs = static_cast<std::size_t>(depth);
  // Reserves the tabs, "</", the name and ">"; the newline is a separate Put.
  char* at = Grow(tabs + 3 + name.size());
  std::memset(at, '\t', tabs);
  at[tabs] = '<';
  at[tabs + 1] = '/';
  std::memcpy(at + tabs + 2, name.data(), name.size());
  at[tabs + 2 + name.size()] = '>';
  Put('\n');
}

void XmlTextWriter::Escaped(std::string_view value) {
  // plain marks the start of the run not yet copied, so each run between special bytes goes out in
  // a single Put.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (!kSpecial[c]) continue;
    Put(value.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case 0:  // a C string ends here, as in the XML writer
        return;
      case '&':
        Put("&amp;");
        break;
      case '<':
        Put("&lt;");
        break;
      case '"':
        Put("&quot;");
        break;
      default:
        // Other control bytes become two-digit decimal references, which is enough because all of
        // them are below 32; e.g. tab (9) gives "&#09;".
        Put("&#");
        Put(static_cast<char>('0' + c / 10));
        Put(static_cast<char>('0' + c % 10));
        Put(';');
    }
  }
  // Copies the run after the last special byte, or the whole value when there was none.
  Put(value.substr(plain));
}

}  // namespace kb
