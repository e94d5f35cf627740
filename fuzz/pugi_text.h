#pragma once
// The data files printed by the XML library itself from a document built
// node by node: the reference the direct writers must match byte for byte.
#include <pugixml.hpp>

#include <cstdio>
#include <string>

namespace kb::fuzz {

struct StringSink : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

inline std::string PrintedByPugi(const pugi::xml_document& doc) {
  StringSink sink;
  doc.save(sink, "\t", pugi::format_default, pugi::encoding_utf8);
  return sink.text;
}

// Lowercase hexadecimal without a prefix, as record.xml writes codes.
inline std::string Hex(unsigned value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%x", value);
  return digits;
}

}  // namespace kb::fuzz
