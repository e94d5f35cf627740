#include "keys/key_positions.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/os/file_checks.h"

namespace kb {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Strip(std::string_view text, bool also_hash) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (IsBlank(c) || (also_hash && c == '#')) continue;
    out.push_back(c);
  }
  return out;
}

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

KeyRect ParseKeyRect(std::string_view text) {
  const std::string s = Strip(text, false);
  std::int32_t v[4] = {0, 0, 0, 0};
  const char* p = s.data();
  const char* end = s.data() + s.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != ',') break;
      ++p;
    }
    if (p != end && *p == '+') ++p;
    auto [next, ec] = std::from_chars(p, end, v[i]);
    if (ec != std::errc{}) {
      v[i] = 0;
      break;
    }
    p = next;
  }
  KeyRect r;
  r.left = v[0];
  r.top = v[1];
  r.right = Clamp32(std::int64_t{v[0]} + v[2]);
  r.bottom = Clamp32(std::int64_t{v[1]} + v[3]);
  return r;
}

std::uint32_t ParseKeyColor(std::string_view text, std::uint32_t fallback) {
  std::string s = Strip(text, true);
  std::string_view digits = s;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.remove_prefix(2);
  std::uint32_t value = 0;
  auto [next, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (ec != std::errc{} || next != digits.data() + digits.size()) return fallback;
  // The value is painted as ARGB: a colour written without alpha means an
  // opaque one, not an invisible one.
  if (digits.size() <= 6) value |= 0xFF000000u;
  return value;
}

namespace {

std::vector<MapKey> KeysOf(const pugi::xml_document& doc) {
  std::vector<MapKey> keys;
  const pugi::xml_node positions = doc.child("positions");
  for (pugi::xml_node e = positions.first_child(); e; e = e.next_sibling()) {
    if (e.type() != pugi::node_element) continue;
    MapKey k;
    k.id = e.attribute("id").as_int(-1);
    k.va = e.attribute("va").as_int(-1);
    k.name = e.attribute("name").value();
    if (auto a = e.attribute("rect")) k.rect = ParseKeyRect(a.value());
    if (auto a = e.attribute("color")) k.color = ParseKeyColor(a.value());
    keys.push_back(std::move(k));
  }
  return keys;
}

}  // namespace

std::vector<MapKey> ParseKeyPositions(std::string_view xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return {};
  return KeysOf(doc);
}

std::vector<MapKey> LoadKeyPositions(const std::filesystem::path& file) {
  // The picture is built on the UI thread: a pipe at the path would hang it
  // and a folder would be "read" with a nonsense size.
  if (!os::IsPlainFile(file)) return {};
  pugi::xml_document doc;
  if (!doc.load_file(file.c_str())) return {};
  return KeysOf(doc);
}

std::filesystem::path ResolvePositionsPath(const std::filesystem::path& app_dir,
                                           std::string_view crdxml) {
  // Layouts are shared between platforms, so a backslash separates folders
  // here too; otherwise "..\\x" would stay inside on one system and leave the
  // folder on another.
  std::string relative(crdxml);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const std::size_t first = relative.find_first_not_of('/');
  relative.erase(0, first == std::string::npos ? relative.size() : first);
  const std::filesystem::path inside = std::filesystem::path(relative).lexically_normal();
  // Every ".." left after normalising is at the front and climbs out; a
  // drive name ("C:") would replace the folder altogether.
  if (inside.has_root_name() || inside.has_root_directory()) return {};
  if (!inside.empty() && *inside.begin() == "..") return {};
  return (app_dir / inside).lexically_normal();
}

}  // namespace kb
