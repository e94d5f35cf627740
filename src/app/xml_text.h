#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kb {

// Writes the data files' XML straight into a string, byte for byte as
// pugixml saves the same document (declaration, one tab per level, short
// empty elements, attribute escaping) without building a DOM first.
class XmlTextWriter {
 public:
  XmlTextWriter();

  // "<name" at `depth` tabs; attributes follow.
  void Open(int depth, std::string_view name);
  void Attribute(std::string_view name, std::string_view value);
  void Attribute(std::string_view name, std::int64_t value);
  void HexAttribute(std::string_view name, std::uint32_t value);
  // Ends the start tag of an element with children, or of an empty one.
  void EndStartTag() { text_ += ">\n"; }
  void EndEmpty() { text_ += " />\n"; }
  void Close(int depth, std::string_view name);

  std::string Take() { return std::move(text_); }

 private:
  void Escaped(std::string_view value);

  std::string text_;
};

}  // namespace kb
