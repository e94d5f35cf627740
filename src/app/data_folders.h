#pragma once
// Where the program finds its resources and keeps its data files.
//
// A copy run from its build folder or unpacked anywhere (portable) keeps
// config.xml, macro.xml and record.xml beside the executable. An installed
// copy lives in a folder its users cannot write, so it keeps each user's
// macro.xml and record.xml in that user's configuration folder
// ($XDG_CONFIG_HOME/kbconfig, by default ~/.config/kbconfig; on Windows
// %APPDATA%\kbconfig) and reads
// config.xml from there when the user has one, else the one it ships. The
// package marks an installed copy with a file beside the executable; write
// access is not the test, so root running a portable copy's way never
// writes into the package's folder.
//
//   const DataFolders folders = LocateDataFolders(program_folder, os::UserConfigHome());
//   if (!folders.Usable()) { ... say folders.Problem() ... }
//   macros.Load(folders.MacroFile());

#include <filesystem>
#include <string>

namespace kb::app {

// The file the package puts beside the installed executable.
inline constexpr char kInstalledMarker[] = "kbconfig.installed";
// A file the build puts beside a program that is not built into the GUI
// program's folder (kbctl in a build tree): one line, the absolute path of
// that folder, whose data files it then shares. Never installed.
inline constexpr char kSharedFolderPointer[] = "kbconfig.folder";
// The program's folder under the user's configuration folder.
inline constexpr char kUserDataFolderName[] = "kbconfig";

struct DataFolders {
  std::filesystem::path program;  // the executable's folder: "uires", the shipped config.xml
  std::filesystem::path data;     // macro.xml, record.xml and a config.xml of one's own
  bool installed = false;
  bool shared = false;  // the GUI program's folder, named by kSharedFolderPointer

  // A portable copy: everything in `folder`.
  static DataFolders Portable(std::filesystem::path folder);

  // False for an installed copy whose user has no configuration folder
  // (neither XDG_CONFIG_HOME nor a home folder is known).
  bool Usable() const { return !data.empty(); }
  // What to tell the user when the folders are not usable.
  std::string Problem() const;

  std::filesystem::path MacroFile() const { return data / "macro.xml"; }
  std::filesystem::path RecordFile() const { return data / "record.xml"; }
  // The data folder's config.xml when one stands there, else the shipped one.
  std::filesystem::path ConfigFile() const;
};

// The folders of a program whose executable lies in `program_folder`;
// `config_home` is the user's configuration base folder (empty when
// unknown), used only by an installed copy. A portable copy with a
// kSharedFolderPointer beside it naming an existing folder uses that
// folder instead of its own.
DataFolders LocateDataFolders(const std::filesystem::path& program_folder, const std::filesystem::path& config_home);

// Makes sure an installed copy's data folder exists. Folders it creates are
// private to the user (0700); existing ones are left as they are. False,
// with `error` saying what failed, when the folder cannot be made. A
// portable copy's folder is never touched.
bool PrepareDataFolder(const DataFolders& folders, std::string* error);

}  // namespace kb::app
