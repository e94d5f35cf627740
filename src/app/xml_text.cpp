/*
 * Builds XML text in the byte buffer text_, of which only the first used_ bytes count as written.
 * Open starts a start tag indented by depth tabs, and Attribute and HexAttribute append
 * name="value" pairs with the value escaped. Close writes an indented end tag, and Take trims the
 * buffer to the written bytes and hands it over.
 */
#include "app/xml_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kb {

XmlTextWriter::XmlTextWriter() { Put("<?xml version=\"1.0\"?>\n"); }

void XmlTextWriter::Expand(std::size_t bytes) {
  // Growth at least doubles the buffer and leaves 256 bytes to spare: size 1000, used_ 990 and
  // bytes 20 give max(2000, 1266) = 2000.
  text_.resize(std::max(text_.size() * 2, used_ + bytes + 256));
}

void XmlTextWriter::Reserve(std::size_t bytes) {
  // Grows to exactly the room asked for, without the doubling that Expand does.
  if (text_.size() - used_ < bytes) text_.resize(used_ + bytes);
}

std::string XmlTextWriter::Take() {
  text_.resize(used_);
  used_ = 0;
  return std::move(text_);
}

void XmlTextWriter::Open(int depth, std::string_view name) {
  std::memset(Grow(static_cast<std::size_t>(depth)), '\t', static_cast<std::size_t>(depth));
  Put('<');
  Put(name);
}

void XmlTextWriter::Attribute(std::string_view name, std::string_view value) {
  Put(' ');
  Put(name);
  Put("=\"");
  Escaped(value);
  Put('"');
}

void XmlTextWriter::Attribute(std::string_view name, std::int64_t value) {
  // 24 bytes hold any int64 in decimal, including the 20 characters of the minimum value.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  Attribute(name, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void XmlTextWriter::HexAttribute(std::string_view name, std::uint32_t value) {
  char digits[12];
  // Lowercase hex with no prefix and no leading zeros: 255 gives "ff".
  const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
  Attribute(name, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void XmlTextWriter::Close(int depth, std::string_view name) {
  std::memset(Grow(static_cast<std::size_t>(depth)), '\t', static_cast<std::size_t>(depth));
  Put("</");
  Put(name);
  Put(">\n");
}

void XmlTextWriter::Escaped(std::string_view value) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 32 && c != '&' && c != '<' && c != '"') continue;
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
      // Control bytes below 32 become two-digit character references: a tab (9) gives "&#09;".
      default:
        Put("&#");
        Put(static_cast<char>('0' + c / 10));
        Put(static_cast<char>('0' + c % 10));
        Put(';');
    }
  }
  Put(value.substr(plain));
}

}  // namespace kb
