#pragma once
#include <string>
#include <string_view>

namespace kb::os {

// The file name of a process's image, without folders ("firefox"): from
// the /proc/PID/exe link, else (another user's process, a kernel thread)
// the kernel's short name in /proc/PID/comm. Empty when the process is
// gone. `proc` is the proc file system's mount point.
std::string ProcessExecutableName(long pid, std::string_view proc = "/proc");

// The last component of an exe link's target; the kernel adds
// " (deleted)" when the image was removed or replaced since the start
// (a package upgrade), which is no part of the name.
std::string ExecutableBaseName(std::string_view link_target);

}  // namespace kb::os
