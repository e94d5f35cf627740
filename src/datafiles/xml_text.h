#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kb {

// Writes the data files' XML straight into a string, byte for byte as
// pugixml saves the same document (declaration, one tab per level, short
// empty elements, attribute escaping) without building a DOM first.
class XmlTextWriter {
 public:
  XmlTextWriter() : XmlTextWriter(std::string()) {}
  // Writes over `buffer`, whose bytes are scratch: a writer handed the text
  // of the previous save needs no new memory for one of the same size.
  explicit XmlTextWriter(std::string buffer);

  // "<name" at `depth` tabs; attributes follow.
  void Open(int depth, std::string_view name);
  void Attribute(std::string_view name, std::string_view value);
  void Attribute(std::string_view name, std::int64_t value);
  void HexAttribute(std::string_view name, std::uint32_t value);
  // Ends the start tag of an element with children, or of an empty one.
  void EndStartTag() { Put(">\n"); }
  void EndEmpty() { Put(" />\n"); }
  void Close(int depth, std::string_view name);

  // Room for `bytes` more, so large documents are not copied while growing.
  void Reserve(std::size_t bytes);
  std::string Take();

 private:
  // The text is written through a pointer into a buffer that grows by
  // doubling; `used_` counts the bytes written. Appending piece by piece to
  // a std::string costs a capacity check and a call per piece, which made
  // saving slower than parsing.
  char* Grow(std::size_t bytes) {
    if (text_.size() - used_ < bytes) Expand(bytes);
    char* at = text_.data() + used_;
    used_ += bytes;
    return at;
  }
  void Expand(std::size_t bytes);
  void Put(std::string_view piece) {
    if (!piece.empty()) std::memcpy(Grow(piece.size()), piece.data(), piece.size());
  }
  void Put(char c) { *Grow(1) = c; }
  // ` name="` with the room for a value of up to `value_room` bytes and the
  // closing quote; returns where the value goes. Unused room is given back.
  char* OpenAttribute(std::string_view name, std::size_t value_room);
  void Escaped(std::string_view value);

  std::string text_;
  std::size_t used_ = 0;
};

}  // namespace kb
