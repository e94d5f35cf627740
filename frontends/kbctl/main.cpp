#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli.h"

namespace {

// The data files lie beside the executable.
std::filesystem::path ExecutableDir(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kbctl::Run(args, std::cout, std::cerr, std::cin, ExecutableDir(argv[0]));
}
