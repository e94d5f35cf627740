// The service's log under a flood: a few lines per user and reason, and a
// stalled reader that never blocks the writer.
#include "keyd/service_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kb::keyd {
namespace {

using namespace std::chrono_literals;

TEST(LogLimiter, AFloodOfOneUserAndReasonIsHeldBackAndCounted) {
  std::chrono::steady_clock::time_point now{};
  LogLimiter limiter(2, 60s, [&now] { return now; });
  std::vector<std::string> out;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = limiter.Pass("1000/malformed", "malformed " + std::to_string(i));
    if (!line.empty()) out.push_back(line);
  }
  EXPECT_EQ(out, (std::vector<std::string>{"malformed 0", "malformed 1"}));
  // Another user, or another reason, has lines of its own.
  EXPECT_EQ(limiter.Pass("1001/malformed", "other user"), "other user");
  EXPECT_EQ(limiter.Pass("1000/descriptors", "other reason"), "other reason");
  // The next window says how many were held back.
  now += 60s;
  EXPECT_EQ(limiter.Pass("1000/malformed", "again"), "(4998 more like the next were not logged) again");
  EXPECT_EQ(limiter.Pass("1000/malformed", "and again"), "and again");
}

TEST(NonBlockingLogWriter, AStalledReaderNeverBlocksTheWriter) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
  NonBlockingLogWriter writer(pipe_fds[1]);
  // Far more than the pipe holds: a blocking writer would hang here.
  for (int i = 0; i < 5000; ++i) writer.Write("a program sent a malformed message; closing its connection");
  EXPECT_GT(writer.Dropped(), 0u);
  // The reader reads again: the next line says how many were lost.
  std::string read_back;
  char buffer[4096];
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  while (::read(pipe_fds[0], buffer, sizeof buffer) > 0) {
  }
  writer.Write("back");
  const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
  ASSERT_GT(got, 0);
  read_back.assign(buffer, static_cast<std::size_t>(got));
  EXPECT_NE(read_back.find("log lines dropped"), std::string::npos) << read_back;
  EXPECT_NE(read_back.find("kbconfig-keyd: back\n"), std::string::npos) << read_back;
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace kb::keyd
