// A child for the process tests: writes what it was started with to the file
// that KB_ARGV_PROBE_OUT names: each argument (argv[0] first) ended by a NUL,
// then "fds:" and the descriptors above 2 it found open at start.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string inherited;
  for (int fd = 3; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) inherited.append(" ").append(std::to_string(fd));
  }
  const char* out_path = std::getenv("KB_ARGV_PROBE_OUT");
  if (out_path == nullptr) return 2;
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
  out << "fds:" << inherited;
  return out ? 0 : 3;
}
