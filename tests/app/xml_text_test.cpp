/*
 * Checks that XmlTextWriter, driven through Open and Close at a given depth with attributes in
 * between, writes the same bytes that pugixml saves with tab indents and UTF-8. On an empty
 * writer, Take gives the XML declaration alone.
 */
#include "datafiles/xml_text.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "support/data_files.h"

namespace kb {
namespace {

// The data files must read as the XML writer would save them; this holds the
// direct writer to the library's own output, including its escaping.
TEST(XmlTextWriter, MatchesTheXmlLibrarysOwnSavingByteForByte) {
  std::string every_byte;
  // Bytes 1 to 255; 0 is left out because set_value takes a C string, which would end there.
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  const std::string tricky = "<a & \"b\" 'c' > \t\n\r \xE4\xB8\xAD\xE6\x96\x87";

  pugi::xml_document doc;
  pugi::xml_node top = doc.append_child("top");
  top.append_attribute("n").set_value("-12");
  top.append_attribute("all").set_value(every_byte.c_str());
  pugi::xml_node mid = top.append_child("mid");
  mid.append_attribute("name").set_value(tricky.c_str());
  mid.append_child("leaf").append_attribute("x").set_value("");
  top.append_child("empty");
  doc.append_child("second").append_attribute("h").set_value("7002c");
  std::ostringstream printed;
  doc.save(printed, "\t", pugi::format_default, pugi::encoding_utf8);

  XmlTextWriter out;
  out.Open(0, "top");
  out.Attribute("n", std::int64_t{-12});
  out.Attribute("all", every_byte);
  out.EndStartTag();
  out.Open(1, "mid");
  out.Attribute("name", tricky);
  out.EndStartTag();
  out.Open(2, "leaf");
  out.Attribute("x", "");
  out.EndEmpty();
  out.Close(1, "mid");
  out.Open(1, "empty");
  out.EndEmpty();
  out.Close(0, "top");
  out.Open(0, "second");
  // HexAttribute writes 0x7002C as lowercase hex without a prefix, matching the "7002c" set on the
  // library's side.
  out.HexAttribute("h", 0x7002C);
  out.EndEmpty();

  EXPECT_TRUE(test::SameBytes(printed.str(), out.Take()));
}

TEST(XmlTextWriter, EmptyDocumentIsTheDeclarationAlone) {
  XmlTextWriter out;
  EXPECT_EQ(out.Take(), "<?xml version=\"1.0\"?>\n");
}

}  // namespace
}  // namespace kb
