/*
 * Exercises InstanceSocket, which keeps one instance per folder and name through a Unix socket
 * file there. The first Acquire gets kFirst and keeps listening; later ones get kOtherRunning, and
 * the first counts their connections through TakeCalls. Without a folder the result is
 * kUnavailable. A leftover non-socket file is replaced, while a live listener whose backlog is
 * full is left alone. A destroyed instance deletes the file only while it is still its own socket.
 * The fixture gives each test process its own empty folder.
 */
#include "platform/os/linux/instance_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/os/linux/unix_address.h"

namespace kb::os {
namespace {

namespace fs = std::filesystem;
using Outcome = InstanceSocket::Outcome;
using namespace std::chrono_literals;

class InstanceSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by pid so parallel test processes never share a socket file.
    folder_ = fs::path(::testing::TempDir()) / ("instance-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A listener at `name` that takes no calls: its backlog of one fills up.
  int StalledListener(const std::string& name) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = keyd::UnixAddress((folder_ / name).string());
    EXPECT_TRUE(address);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    EXPECT_EQ(::listen(fd, 0), 0);
    return fd;
  }

  fs::path folder_;
};

TEST_F(InstanceSocketTest, LaterStartsAreHeardAndAStaleFileIsReplaced) {
  fs::create_directories(folder_ / "other");
  {
    // A plain file at the socket path, closed when the block ends and before Acquire runs.
    std::ofstream(folder_ / "kb") << "left by a crash";
  }
  InstanceSocket first(folder_, "kb");
  ASSERT_EQ(first.Acquire(200ms), Outcome::kFirst);
  EXPECT_EQ(first.TakeCalls(), 0);
  // Each temporary instance is destroyed at once. TakeCalls then reports the three connects and
  // reads 0 on the next call.
  for (int start = 0; start < 3; ++start) EXPECT_EQ(InstanceSocket(folder_, "kb").Acquire(200ms), Outcome::kOtherRunning);
  EXPECT_EQ(first.TakeCalls(), 3);
  EXPECT_EQ(first.TakeCalls(), 0);
  // A socket of the same name in another folder does not count as another instance.
  EXPECT_EQ(InstanceSocket(folder_ / "other", "kb").Acquire(200ms), Outcome::kFirst) << "another folder";
  EXPECT_EQ(InstanceSocket(std::nullopt, "kb").Acquire(200ms), Outcome::kUnavailable);
}

TEST_F(InstanceSocketTest, TwoStartsAtOnceLeaveOneListening) {
  // Twenty rounds of two Acquires racing on one name; exactly one must win each round, never both
  // or neither.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::optional<InstanceSocket> a(std::in_place, folder_, "kb");
    std::optional<InstanceSocket> b(std::in_place, folder_, "kb");
    Outcome outcome_a{};
    Outcome outcome_b{};
    std::thread other([&] { outcome_b = b->Acquire(1s); });
    outcome_a = a->Acquire(1s);
    other.join();
    EXPECT_NE(outcome_a, outcome_b);
    EXPECT_TRUE(outcome_a == Outcome::kFirst || outcome_a == Outcome::kOtherRunning);
    EXPECT_TRUE(outcome_b == Outcome::kFirst || outcome_b == Outcome::kOtherRunning);
  }
}

TEST_F(InstanceSocketTest, AnInstanceThatTakesNoCallsKeepsItsSocket) {
  const int stalled = StalledListener("kb");
  // Fill its backlog as a flood would.
  std::array<int, 4> callers{};
  for (int& fd : callers) {
    // Nonblocking, so filling the backlog never blocks the test; connect results are ignored.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const auto address = keyd::UnixAddress((folder_ / "kb").string());
    ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  }
  InstanceSocket later(folder_, "kb");
  // Acquire gives up after 50 ms and must not delete the busy socket to take its place.
  EXPECT_EQ(later.Acquire(50ms), Outcome::kOtherRunning) << "waited, then left it alone";
  EXPECT_TRUE(fs::is_socket(folder_ / "kb"));
  for (int fd : callers) ::close(fd);
  ::close(stalled);
}

TEST_F(InstanceSocketTest, AnEndingInstanceRemovesOnlyItsOwnFile) {
  std::optional<InstanceSocket> first(std::in_place, folder_, "kb");
  ASSERT_EQ(first->Acquire(200ms), Outcome::kFirst);
  first.reset();
  EXPECT_FALSE(fs::exists(folder_ / "kb"));

  first.emplace(folder_, "kb");
  ASSERT_EQ(first->Acquire(200ms), Outcome::kFirst);
  // Someone put another socket in its place.
  fs::remove(folder_ / "kb");
  const int replacement = StalledListener("kb");
  first.reset();
  EXPECT_TRUE(fs::is_socket(folder_ / "kb"));
  ::close(replacement);
}

}  // namespace
}  // namespace kb::os
