// The device console tool of the Linux build (built as kbconfig-devcon and
// placed in the program's driver folder under the name the program starts).
// The program's driver set-up runs it with the same command lines everywhere:
//   devcon remove root\vhidev
//   devcon install "FOLDER/vhidflt.inf" root\vhidev
// On Linux the companions are one system service, kbconfig-keyd: install
// enables and starts it and waits for its virtual keyboard to be writable by
// the caller; remove stops it, and only when run as root, so that a user's
// start never stops a service other users share. systemctl never asks for a
// password here: a start that needs one fails at once instead of waiting.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr std::string_view kHardwareId = R"(root\vhidev)";
constexpr char kService[] = "kbconfig-keyd.service";

void Usage() {
  std::fprintf(stderr,
               "usage: devcon install INF root\\vhidev   enable and start the kbconfig companion service\n"
               "       devcon remove root\\vhidev        stop it (root only)\n");
}

// The exit status of systemctl with these arguments, -1 when it could not
// run. KBCONFIG_DEVCON_SYSTEMCTL names another one (for tests).
int Systemctl(std::vector<std::string> args) {
  const char* candidates[] = {std::getenv("KBCONFIG_DEVCON_SYSTEMCTL"), "/usr/bin/systemctl", "/bin/systemctl"};
  const char* program = nullptr;
  for (const char* candidate : candidates) {
    if (candidate != nullptr && *candidate == '/' && ::access(candidate, X_OK) == 0) {
      program = candidate;
      break;
    }
  }
  if (program == nullptr) {
    std::fprintf(stderr, "devcon: systemctl not found; is this a systemd system?\n");
    return -1;
  }
  args.insert(args.begin(), {program, "--no-ask-password"});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The virtual keyboard's hidraw node, when there is one.
std::string VirtualKeyboardNode() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", error)) {
    std::ifstream uevent(entry.path() / "device" / "uevent");
    for (std::string line; std::getline(uevent, line);) {
      if (line == "HID_ID=0003:0000DEED:0000FEED") return "/dev/" + entry.path().filename().string();
    }
  }
  return {};
}

// The service creates the device once it runs, and udev then gives the
// seat's user access to its node: the program looks for it as soon as this
// tool ends, so the tool waits for both (a bounded while).
bool WaitForVirtualKeyboard() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const std::string node = VirtualKeyboardNode();
    if (!node.empty() && ::access(node.c_str(), R_OK | W_OK) == 0) return true;
    if (std::chrono::steady_clock::now() > deadline) {
      if (node.empty()) {
        std::fprintf(stderr, "devcon: the service runs but its virtual keyboard did not appear\n");
      } else {
        std::fprintf(stderr,
                     "devcon: %s is not writable for this user; is the udev rule 70-kbconfig.rules "
                     "installed, and is this the seat's active session?\n",
                     node.c_str());
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "remove" && args[1] == kHardwareId) {
    // Anyone but root would stop the service for every user of the machine.
    if (::geteuid() != 0) return 0;
    return Systemctl({"stop", kService}) == 0 ? 0 : 1;
  }
  if (args.size() == 3 && args[0] == "install" && args[2] == kHardwareId) {
    // The INF names the Windows driver package; the service stands in for it.
    if (Systemctl({"enable", "--now", kService}) != 0) {
      std::fprintf(stderr,
                   "devcon: cannot start %s; as root run: systemctl enable --now %s\n", kService, kService);
      return 1;
    }
    return WaitForVirtualKeyboard() ? 0 : 1;
  }
  Usage();
  return 2;
}
