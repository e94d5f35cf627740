// A save killed at any moment leaves the data file whole: either as it was
// or as the save meant it, byte for byte. Runs the real save of record.xml
// in a child process and kills it at random points (fixed seed).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "keys/key_record_store.h"
#include "support/data_files.h"

namespace kb {
namespace {

// A store big enough that writing and flushing it take a while; `variant`
// changes every record, so no two versions share a prefix beyond the
// declaration.
std::unique_ptr<KeyRecordStore> Version(const std::filesystem::path& file, int variant) {
  auto store = std::make_unique<KeyRecordStore>();
  store->Load(file);  // remembers the path; the file does not exist yet
  // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) on "v" + std::string.
  std::string tag(1, 'v');
  tag += std::to_string(variant);
  for (std::uint32_t r = 0; r < 1000; ++r) {
    KeyRecord record{0x70000 + r, variant, 8, variant + 1, tag + " key " + std::to_string(r),
                     tag + " group", {}};
    for (std::uint32_t e = 0; e < 6; ++e) {
      record.items.push_back({0x70004 + e, e % 2, 10u * static_cast<std::uint32_t>(variant), tag});
    }
    store->AddOrReplace(record);
  }
  return store;
}

// Reports that it is about to save, then saves version after version,
// reporting each finished save by one more byte.
[[noreturn]] void SaveForever(const std::array<std::unique_ptr<KeyRecordStore>, 3>& versions,
                              int current, int report) {
  if (::write(report, "r", 1) != 1) ::_exit(2);
  for (int n = 1;; ++n) {
    versions[static_cast<std::size_t>((current + n) % 3)]->Save();
    if (::write(report, "s", 1) != 1) ::_exit(2);
  }
}

// Reads `file` into `into`, reusing its memory: after each fork the parent
// pays a copy for every page it writes to, so it keeps one buffer.
void ReadInto(const std::filesystem::path& file, std::string& into) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  into.resize(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(into.data(), static_cast<std::streamsize>(into.size()));
  if (!in) into.clear();
}

// A kill tests the order of the steps, not the flush to the disk: the page
// cache outlives the process. A memory file system, where there is one,
// keeps each save short so that hundreds of kills fit in a few seconds.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
    path_ = base / ("kbtest-kill-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path path_;
};

TEST(SaveUnderKill, FileIsAlwaysTheOldOrTheNewVersion) {
  ScratchDir dir;
  const std::filesystem::path file = dir / "record.xml";
  std::array<std::unique_ptr<KeyRecordStore>, 3> versions;
  std::array<std::string, 3> texts;
  for (int v = 0; v < 3; ++v) {
    versions[static_cast<std::size_t>(v)] = Version(file, v);
    texts[static_cast<std::size_t>(v)] = versions[static_cast<std::size_t>(v)]->ToText();
  }
  // The quickest of a few saves sets the range of the kill points, counted
  // from the moment the child starts saving; a kill later than one save
  // falls into one of the saves that follow.
  auto save_time = std::chrono::microseconds::max();
  for (int v = 2; v >= 0; --v) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(versions[static_cast<std::size_t>(v)]->Save());
    save_time = std::min(save_time, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - started));
  }
  int current = 0;  // the version the file holds

  std::mt19937 random(20240611);
  std::uniform_int_distribution<long> kill_after(0, save_time.count() * 3 / 2);
  constexpr int kKills = 250;
  int kept_old = 0;
  int took_new = 0;
  int leftovers = 0;
  int after_a_save = 0;
  std::string now;
  now.reserve(2 * texts[0].size());
  for (int kill = 0; kill < kKills; ++kill) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      SaveForever(versions, current, report[1]);
    }
    ::close(report[1]);
    char byte;
    ASSERT_EQ(::read(report[0], &byte, 1), 1) << "the child did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(kill_after(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";
    int finished = 0;
    while (::read(report[0], &byte, 1) == 1) ++finished;
    ::close(report[0]);
    if (finished > 0) ++after_a_save;

    // The save under way when the kill came wrote version `next` over `old`.
    const int old = (current + finished) % 3;
    const int next = (current + finished + 1) % 3;
    ReadInto(file, now);
    if (now == texts[static_cast<std::size_t>(old)]) {
      ++kept_old;
      current = old;
    } else if (now == texts[static_cast<std::size_t>(next)]) {
      ++took_new;
      current = next;
    } else {
      FAIL() << "kill " << kill << " after " << finished << " saves left a file of " << now.size()
             << " bytes that is neither version";
    }
    // A temporary file may stay behind after a kill, under its own name only.
    for (const std::string& name : dir.Entries()) {
      if (name == "record.xml") continue;
      ASSERT_EQ(name.rfind("record.xml.", 0), 0u) << name;
      std::filesystem::remove(dir / name);
      ++leftovers;
    }
  }
  std::printf("%d kills 0-%lld us into saving (one save %lld us): the file held the version "
              "before the interrupted save %d times and the interrupted save's own %d times; "
              "%d kills came after a finished save; %d temporary files were left behind\n",
              kKills, static_cast<long long>(save_time.count() * 3 / 2),
              static_cast<long long>(save_time.count()), kept_old, took_new, after_a_save,
              leftovers);
}

}  // namespace
}  // namespace kb
