#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/data_folders.h"
#include "cli.h"
#include "platform/os/user_folders.h"

namespace {

// The data files lie beside the executable, or for an installed copy in the
// user's configuration folder.
std::filesystem::path ExecutableDir(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kbctl::Run(args, std::cout, std::cerr, std::cin,
                    kb::app::LocateDataFolders(ExecutableDir(argv[0]), kb::os::UserConfigHome()));
}
