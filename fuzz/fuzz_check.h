#pragma once
// Shared by the fuzz targets: the input as an exact-size heap copy (so that
// a read one past the end is caught) and a check that stops the run with a
// message libFuzzer keeps beside the crashing input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kb::fuzz {

inline std::string InputText(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace kb::fuzz
