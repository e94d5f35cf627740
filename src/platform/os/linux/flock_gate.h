#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/os/hid.h"

namespace kb::os::linux_hid {

// The folder for the user's gate files: $XDG_RUNTIME_DIR when set, else
// /tmp/kbconfig-<uid>, created with mode 0700. Nullopt when neither is
// usable: the fallback exists but is not a folder of this user's own that
// only the user can enter.
std::optional<std::filesystem::path> GateFolder();
// The choice itself: `runtime_dir` when it is an absolute path, else
// `fallback`, made if missing and refused unless it is a folder that the
// effective user owns and nobody else may enter.
std::optional<std::filesystem::path> ChooseGateFolder(const char* runtime_dir,
                                                      const std::filesystem::path& fallback);

// The lock file that stands for the gate `name` in `folder`. Names become
// file names, so characters other than letters, digits, '-', '_' and '.'
// are written as "%XX".
std::filesystem::path GateLockFile(const std::filesystem::path& folder, std::string_view name);

// A named gate shared by every process of the user: an exclusive flock on
// the gate's lock file, taken and dropped at once. The lock goes with the
// open file, so a holder that dies never leaves the gate shut.
class FlockGate final : public NamedGate {
 public:
  // `folder` nullopt: GateFolder() at each wait.
  explicit FlockGate(std::optional<std::filesystem::path> folder = std::nullopt);
  bool WaitAndRelease(std::string_view name) override;

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace kb::os::linux_hid
