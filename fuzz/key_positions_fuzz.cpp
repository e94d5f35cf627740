// Fuzzes the keyboard picture's positions file and the resolution of its
// name: the reader must not misbehave on any document (the sanitizers judge
// that), and no name may lead outside the application folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_check.h"
#include "keys/key_positions.h"

namespace {

using kb::fuzz::Require;

void CheckPath(const std::string& name) {
  const std::filesystem::path app = "/opt/kb";
  const std::filesystem::path file = kb::ResolvePositionsPath(app, name);
  if (file.empty()) return;  // refused
  const std::filesystem::path inside = file.lexically_relative(app);
  Require(!inside.empty() && *inside.begin() != "..", "a positions name leaves the folder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = kb::fuzz::InputText(data, size);
  (void)kb::ParseKeyPositions(text);
  if (size <= 256) {
    CheckPath(text.substr(0, text.find('\0')));
    (void)kb::ParseKeyRect(text);
    (void)kb::ParseKeyColor(text);
  }
  return 0;
}
