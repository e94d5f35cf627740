/*
 * Exercises FlockGate, GateLockFile and ChooseGateFolder, each test in a fresh scratch folder.
 * Holder plays another process by opening the gate's lock file itself and taking an exclusive
 * flock. A flock lock belongs to an open file description, so a lock taken through a second open
 * of the same file contends with it even inside one process. SomeoneWaitsOn reads the kernel's
 * lock table to learn, without sleeping, that the gate is blocked. The test can then check that
 * WaitAndRelease has not returned before the holder lets go.
 */
#include "platform/os/linux/flock_gate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace kb::os::linux_hid {
namespace {

namespace fs = std::filesystem;

class GateFolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps concurrent runs of this binary apart, and remove_all
    // clears whatever an earlier run that crashed left behind.
    folder_ = fs::path(::testing::TempDir()) / ("gate-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// Holds a gate the way another process would: its own open file, locked.
class Holder {
 public:
  // O_CREAT lets the holder take the gate before the gate itself has made the lock file.
  explicit Holder(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~Holder() { ::close(fd_); }
  void Release() { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

// True once the kernel lists a process blocked on a lock of `file`.
bool SomeoneWaitsOn(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  // /proc/locks names a file as major:minor:inode followed by a space, so inode 12 is searched as
  // ":12 " and cannot match inode 123.
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // Blocked requests are listed with "->" in front, unlike granted locks, so a match means a
    // waiter and not the holder's own lock.
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

TEST_F(GateFolderFixture, WaitsWhileAnotherHolderKeepsTheGate) {
  FlockGate gate(folder_);
  Holder other(GateLockFile(folder_, "HidDevice"));
  std::atomic<bool> passed{false};
  bool result = false;
  std::thread waiter([&] {
    result = gate.WaitAndRelease("HidDevice");
    passed = true;
  });
  while (!SomeoneWaitsOn(GateLockFile(folder_, "HidDevice"))) std::this_thread::yield();
  EXPECT_FALSE(passed);
  other.Release();
  waiter.join();
  EXPECT_TRUE(result);
  // Released at once: the other holder takes it again without waiting.
  Holder again(GateLockFile(folder_, "HidDevice"));
}

TEST_F(GateFolderFixture, OtherNamesAreOtherGates) {
  FlockGate gate(folder_);
  Holder other(GateLockFile(folder_, "SomethingElse"));
  // A lock held under another name must not block this one, so WaitAndRelease returns true without
  // waiting.
  EXPECT_TRUE(gate.WaitAndRelease("HidDevice"));
}

TEST_F(GateFolderFixture, LockFileThatIsALinkIsRefused) {
  // The link's target does not exist; the test requires the gate to refuse and nothing to be
  // created through the link.
  fs::create_symlink(folder_ / "elsewhere", GateLockFile(folder_, "HidDevice"));
  EXPECT_FALSE(FlockGate(folder_).WaitAndRelease("HidDevice"));
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
}

TEST_F(GateFolderFixture, MissingFolderMeansNoGate) {
  EXPECT_FALSE(FlockGate(folder_ / "missing").WaitAndRelease("HidDevice"));
}

TEST(GateLockFile, NamesBecomeSafeFileNames) {
  EXPECT_EQ(GateLockFile("/run/user/1000", "HidDevice"), fs::path("/run/user/1000/kbconfig-gate-HidDevice.lock"));
  // Slash, space and percent become %XX while the dot stays, so a name cannot leave the folder or
  // collide with the escaped form of another name.
  EXPECT_EQ(GateLockFile("/f", "a/b c%.x"), fs::path("/f/kbconfig-gate-a%2Fb%20c%25.x.lock"));
  // The ".." survives but its slash is escaped, so the result is still one file name inside /f.
  EXPECT_EQ(GateLockFile("/f", "../x"), fs::path("/f/kbconfig-gate-..%2Fx.lock"));
}

TEST_F(GateFolderFixture, RuntimeFolderIsUsedWhenSet) {
  EXPECT_EQ(ChooseGateFolder("/run/user/1000", folder_ / "fallback"), fs::path("/run/user/1000"));
  EXPECT_FALSE(fs::exists(folder_ / "fallback"));
}

TEST_F(GateFolderFixture, FallbackIsMadePrivate) {
  // A null, empty or relative runtime folder is passed over for the fallback; from the second turn
  // on, the loop also covers a fallback that already exists.
  for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    const fs::path fallback = folder_ / "fallback";
    EXPECT_EQ(ChooseGateFolder(runtime, fallback), fallback);
    struct stat info {};
    ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
    // Only the permission bits are compared; 0700 lets the owner alone read, write and enter.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

TEST_F(GateFolderFixture, FallbackOthersMayEnterIsRefused) {
  const fs::path fallback = folder_ / "fallback";
  fs::create_directory(fallback);
  fs::permissions(fallback, fs::perms(0755));
  // 0755 lets others list and enter the folder, so the result is false.
  EXPECT_FALSE(ChooseGateFolder(nullptr, fallback));
}

TEST_F(GateFolderFixture, FallbackThatIsALinkIsRefused) {
  fs::create_directory(folder_ / "real");
  fs::permissions(folder_ / "real", fs::perms(0700));
  fs::create_directory_symlink(folder_ / "real", folder_ / "fallback");
  // The link's target is itself private with mode 0700, so the refusal can rest only on the
  // fallback path being a link.
  EXPECT_FALSE(ChooseGateFolder(nullptr, folder_ / "fallback"));
}

}  // namespace
}  // namespace kb::os::linux_hid
