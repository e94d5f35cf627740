#include "app/xml_text.h"

#include <charconv>

namespace kb {

XmlTextWriter::XmlTextWriter() { text_ = "<?xml version=\"1.0\"?>\n"; }

void XmlTextWriter::Open(int depth, std::string_view name) {
  text_.append(static_cast<std::size_t>(depth), '\t');
  text_ += '<';
  text_ += name;
}

void XmlTextWriter::Attribute(std::string_view name, std::string_view value) {
  text_ += ' ';
  text_ += name;
  text_ += "=\"";
  Escaped(value);
  text_ += '"';
}

void XmlTextWriter::Attribute(std::string_view name, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  Attribute(name, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void XmlTextWriter::HexAttribute(std::string_view name, std::uint32_t value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
  Attribute(name, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void XmlTextWriter::Close(int depth, std::string_view name) {
  text_.append(static_cast<std::size_t>(depth), '\t');
  text_ += "</";
  text_ += name;
  text_ += ">\n";
}

void XmlTextWriter::Escaped(std::string_view value) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 32 && c != '&' && c != '<' && c != '"') continue;
    text_.append(value.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case 0:  // a C string ends here, as in the XML writer
        return;
      case '&': text_ += "&amp;"; break;
      case '<': text_ += "&lt;"; break;
      case '"': text_ += "&quot;"; break;
      default:
        text_ += "&#";
        text_ += static_cast<char>('0' + c / 10);
        text_ += static_cast<char>('0' + c % 10);
        text_ += ';';
    }
  }
  text_.append(value.substr(plain));
}

}  // namespace kb
