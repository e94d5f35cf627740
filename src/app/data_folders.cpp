#include "app/data_folders.h"

#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/file_checks.h"

namespace kb::app {

DataFolders DataFolders::Portable(std::filesystem::path folder) {
  DataFolders folders;
  folders.program = folder;
  folders.data = std::move(folder);
  return folders;
}

std::string DataFolders::Problem() const {
  if (Usable()) return {};
#ifdef _WIN32
  return "cannot find your configuration folder for macro.xml and record.xml: APPDATA names no absolute "
         "folder; set APPDATA to your application data folder";
#else
  return "cannot find your configuration folder for macro.xml and record.xml: neither XDG_CONFIG_HOME nor "
         "HOME names an absolute folder; set HOME to your home folder";
#endif
}

std::filesystem::path DataFolders::ConfigFile() const {
  if (installed && Usable()) {
    std::filesystem::path own = data / "config.xml";
    std::error_code ec;
    // Anything standing there is the user's choice; a broken one is then
    // reported as theirs rather than silently replaced by the shipped file.
    if (std::filesystem::exists(std::filesystem::symlink_status(own, ec))) return own;
  }
  return program / "config.xml";
}

namespace {

// The folder a kSharedFolderPointer beside the program names; empty when
// there is none or it names no folder.
std::filesystem::path SharedFolder(const std::filesystem::path& program_folder) {
  const std::filesystem::path pointer = program_folder / kSharedFolderPointer;
  if (!os::IsPlainFile(pointer)) return {};
  std::ifstream in(pointer);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  const std::filesystem::path folder(line);
  std::error_code ec;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec)) return {};
  return folder;
}

}  // namespace

DataFolders LocateDataFolders(const std::filesystem::path& program_folder, const std::filesystem::path& config_home) {
  if (!os::IsPlainFile(program_folder / kInstalledMarker)) {
    const std::filesystem::path shared = SharedFolder(program_folder);
    if (shared.empty()) return DataFolders::Portable(program_folder);
    DataFolders folders = DataFolders::Portable(shared);
    folders.shared = true;
    return folders;
  }
  DataFolders folders;
  folders.program = program_folder;
  folders.installed = true;
  if (config_home.is_absolute()) folders.data = config_home / kUserDataFolderName;
  return folders;
}

bool PrepareDataFolder(const DataFolders& folders, std::string* error) {
  if (!folders.installed) return true;
  if (!folders.Usable()) {
    if (error) *error = folders.Problem();
    return false;
  }
  // Each missing level is made private as it is made, as the base directory
  // rules ask for ~/.config; levels that exist keep their permissions.
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path level = folders.data; !level.empty() && !std::filesystem::exists(level, ec);
       level = level.parent_path()) {
    missing.push_back(level);
    if (level == level.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const bool made = std::filesystem::create_directory(*it, ec);
    if (ec) {
      if (error) *error = "cannot create the folder " + it->string() + ": " + ec.message();
      return false;
    }
    if (made) std::filesystem::permissions(*it, std::filesystem::perms::owner_all, ec);
  }
  if (!std::filesystem::is_directory(folders.data, ec)) {
    if (error) *error = folders.data.string() + " is not a folder";
    return false;
  }
  return true;
}

}  // namespace kb::app
