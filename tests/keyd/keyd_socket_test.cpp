// The program's side of the filter (KeydControlDevices) against the service's
// socket side run in this process: the shared request cases, opening and its
// refusals, requests side by side on one handle, aborts, closes, the
// program's death and the engine's own monitor.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "drivers/key_event_monitor.h"
#include "in_process_service.h"
#include "contracts/keyd_protocol.h"
#include "platform/os/linux/unix_address.h"
#include "platform/os/linux/keyd_control.h"
#include "platform/os/sim/manual_clock.h"
#include "support/filter_request_cases.h"

namespace kb::keyd::testing {
namespace {

using namespace std::chrono_literals;
using os::ControlStatus;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kPatience = 10s;  // a guard against a hang, never a pacing

const KeyChange kA{0x07, 0x04, true}, kAUp{0x07, 0x04, false}, kB{0x07, 0x05, true};
// What the program hears of a key that is neither bound nor captured.
const KeyChange kUnnamedPress{kAnonymousKeyPage, kAnonymousKeyUsage, true};

Bytes ToBytes(const KeyEventRecord& record) {
  const auto bytes = record.ToBytes();
  return Bytes(bytes.begin(), bytes.end());
}

std::unique_ptr<os::ControlHandle> OpenOn(const std::string& path, std::uint32_t* error = nullptr) {
  os::KeydControlDevices devices(path);
  auto opened = devices.Open(kFilterDeviceName, os::DeviceAccess::kReadWrite);
  if (error) *error = opened.error;
  return std::move(opened.handle);
}

// Polls a condition that the service's thread makes true; the guard ends a
// hang, it never paces the test.
template <class F>
bool Eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The service as one of the filters the shared request cases run against.
class ServiceFilter final : public kb::testing::FilterUnderTest {
 public:
  ServiceFilter() : handle_(OpenOn(service_.SocketPath())) {}
  bool Opened() const { return handle_ != nullptr; }
  os::ControlHandle& Handle() override { return *handle_; }
  void InjectKey(kb::testing::FilterKey key) override { service_.InjectKey({key.page, key.usage, key.pressed}); }
  std::vector<kb::testing::FilterKey> ReachedDesktop() override {
    std::vector<kb::testing::FilterKey> reached;
    for (const KeyChange& k : service_.ReachedDesktop()) {
      reached.push_back({static_cast<std::uint8_t>(k.page), k.usage, k.pressed});
    }
    return reached;
  }

 private:
  InProcessService service_;
  std::unique_ptr<os::ControlHandle> handle_;
};

class ServiceRequests : public ::testing::TestWithParam<kb::testing::FilterCase> {};

TEST_P(ServiceRequests, AnswersLikeEveryFilter) {
  ServiceFilter filter;
  ASSERT_TRUE(filter.Opened());
  kb::testing::RunFilterCase(filter, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shared, ServiceRequests, ::testing::ValuesIn(kb::testing::FilterRequestCases()));

class KeydSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.Listening()); }
  std::size_t PendingWaits() {
    return service.OnLoop([&] { return service.Stage().PendingWaitCount(); });
  }
  std::size_t Connections() {
    return service.OnLoop([&] { return service.Server().ConnectionCount(); });
  }
  // A wait request on `handle` in a thread of its own.
  std::future<os::ControlResult> WaitAsync(os::ControlHandle& handle, Bytes& out, os::AbortSource* abort = nullptr) {
    out.assign(KeyEventRecord::kSize, 0);
    return std::async(std::launch::async, [&handle, &out, abort] {
      return handle.Control(IOCTL_WAIT_KEY_EVENT, {}, out, abort);
    });
  }
  InProcessService service;
};

TEST_F(KeydSocketTest, WithoutTheServiceOpeningTakesTheDriverAbsentPath) {
  std::uint32_t error = 0;
  EXPECT_FALSE(OpenOn(service.SocketPath() + ".none", &error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(ENOENT));

  // A socket file left behind by a service that was killed: nobody listens.
  const std::string stale = service.SocketPath() + ".stale";
  {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    const sockaddr_un address = *UnixAddress(stale);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_FALSE(OpenOn(stale, &error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(ENOENT));

  os::KeydControlDevices devices(service.SocketPath());
  const auto other = devices.Open(R"(\\.\other)", os::DeviceAccess::kReadWrite);
  EXPECT_FALSE(other.handle);
  EXPECT_EQ(other.error, static_cast<std::uint32_t>(ENOENT));
}

TEST_F(KeydSocketTest, ThePeerIsCheckedWithTheKernelsWordForIt) {
  ASSERT_TRUE(OpenOn(service.SocketPath()));
  // Asked as the connection is taken and again at its hello.
  const auto seen = service.Policy().Seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const PeerCredentials& peer : seen) {
    EXPECT_EQ(peer.pid, ::getpid());
    EXPECT_EQ(peer.uid, ::getuid());
    EXPECT_EQ(peer.gid, ::getgid());
    EXPECT_NE(std::find(peer.groups.begin(), peer.groups.end(), ::getgid()), peer.groups.end());
  }
}

TEST_F(KeydSocketTest, APeerThePolicyRefusesIsToldSoAndLoggedWithoutKeys) {
  service.Policy().Set([](const PeerCredentials&) { return false; });
  std::uint32_t error = 0;
  EXPECT_FALSE(OpenOn(service.SocketPath(), &error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(EACCES));
  const auto log = service.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("refused a connection from uid " + std::to_string(::getuid())), std::string::npos) << log[0];
  EXPECT_TRUE(Eventually([&] { return Connections() == 0; }));
  // Tried again (a program reconnecting at intervals): refused, logged once
  // until the seat changes.
  EXPECT_FALSE(OpenOn(service.SocketPath(), &error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(EACCES));
  EXPECT_EQ(service.Log().size(), 1u);
  service.OnLoop([&] {
    service.Server().Recheck();
    return 0;
  });
  EXPECT_FALSE(OpenOn(service.SocketPath(), &error));
  EXPECT_EQ(service.Log().size(), 2u);
}

// A raw connection's hello and the service's answer: what another process
// sees. Raw, without the handle's reader thread: a forked child of a
// threaded process starts no threads.
std::optional<Message> Hello(const std::string& path, int* fd_out = nullptr) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const sockaddr_un address = *UnixAddress(path);
  std::optional<Message> answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const Bytes hello = Encode(kb::keyd::Hello());
    std::uint8_t buffer[kMaxMessageSize];
    if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size())) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got > 0) answer = Parse(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
    }
  }
  if (fd_out != nullptr) {
    *fd_out = fd;
  } else {
    ::close(fd);
  }
  return answer;
}

// The hello of another process: 0 welcomed, 1 refused as busy, 2 anything else.
int HelloFromAnotherProcess(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const auto answer = Hello(path);
    if (answer && answer->kind == MessageKind::kWelcome) ::_exit(0);
    if (answer && answer->kind == MessageKind::kRefused && answer->reason == RefusalReason::kBusy) ::_exit(1);
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another process that holds the filter until released.
class HolderProcess {
 public:
  explicit HolderProcess(const std::string& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = -1;
      const auto answer = Hello(path, &fd);
      const char welcomed = answer && answer->kind == MessageKind::kWelcome ? 1 : 0;
      [[maybe_unused]] ssize_t n = ::write(ready[1], &welcomed, 1);
      char byte = 0;
      n = ::read(release[0], &byte, 1);  // until the test lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char welcomed = 0;
    welcomed_ = ::read(ready[0], &welcomed, 1) == 1 && welcomed == 1;
    ::close(ready[0]);
    release_ = release[1];
  }
  ~HolderProcess() { Release(); }
  bool Welcomed() const { return welcomed_; }
  void Release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool welcomed_ = false;
};

TEST_F(KeydSocketTest, OneProgramHoldsTheFilterThroughItsThreeHandles) {
  auto read = OpenOn(service.SocketPath());
  auto write = OpenOn(service.SocketPath());
  auto read_write = OpenOn(service.SocketPath());
  ASSERT_TRUE(read && write && read_write);
  EXPECT_EQ(HelloFromAnotherProcess(service.SocketPath()), 1);
  EXPECT_NE(service.Log().back().find("another program holds the filter"), std::string::npos);

  read.reset();
  write.reset();
  EXPECT_EQ(HelloFromAnotherProcess(service.SocketPath()), 1);
  read_write.reset();
  ASSERT_TRUE(Eventually([&] { return service.FilterReleasedCount() == 1; }));
  EXPECT_EQ(HelloFromAnotherProcess(service.SocketPath()), 0);
}

TEST_F(KeydSocketTest, AProgramFindsTheFilterBusyWhileAnotherHoldsIt) {
  HolderProcess other(service.SocketPath());
  ASSERT_TRUE(other.Welcomed());
  std::uint32_t error = 0;
  EXPECT_FALSE(OpenOn(service.SocketPath(), &error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(EBUSY));
  other.Release();  // the other program ends
  ASSERT_TRUE(Eventually([&] { return service.FilterReleasedCount() == 1; }));
  EXPECT_TRUE(OpenOn(service.SocketPath()));
}

TEST_F(KeydSocketTest, TheProgramsEndGivesTheKeysBackToTheDesktop) {
  auto first = OpenOn(service.SocketPath());
  auto second = OpenOn(service.SocketPath());
  ASSERT_TRUE(first && second);
  const Bytes table = kb::testing::BoundTable({0x70004});
  ASSERT_EQ(second->Control(IOCTL_SET_BOUND_KEYS, table, {}, nullptr).status, ControlStatus::kCompleted);
  service.InjectKey(kA);
  service.InjectKey(kAUp);
  first.reset();  // one handle of the program closes: it still holds the filter
  service.InjectKey(kA);
  service.InjectKey(kAUp);
  EXPECT_TRUE(service.ReachedDesktop().empty());
  EXPECT_EQ(service.FilterReleasedCount(), 0);

  // The program dies with its last handle: nothing may stay captured.
  const std::array<std::uint8_t, 4> zero{};
  ASSERT_EQ(second->Control(IOCTL_CAPTURE_REQUEST, zero, {}, nullptr).status, ControlStatus::kCompleted);
  second.reset();
  ASSERT_TRUE(Eventually([&] { return service.FilterReleasedCount() == 1; }));
  service.InjectKey(kA);
  service.InjectKey(kB);
  EXPECT_EQ(service.ReachedDesktop(), (std::vector<KeyChange>{kA, kB}));
  EXPECT_EQ(service.OnLoop([&] { return service.Stage().QueuedEventCount(); }), 0u)
      << "keys typed with no program are kept for nobody";
}

TEST_F(KeydSocketTest, ATableRequestGoesOnWhileAWaitIsPendingOnTheSameHandle) {
  auto handle = OpenOn(service.SocketPath());
  ASSERT_TRUE(handle);
  Bytes out;
  auto wait = WaitAsync(*handle, out);
  ASSERT_TRUE(Eventually([&] { return PendingWaits() == 1; }));
  const Bytes table = kb::testing::BoundTable({0x70004});
  EXPECT_EQ(handle->Control(IOCTL_SET_BOUND_KEYS, table, {}, nullptr).status, ControlStatus::kCompleted);
  EXPECT_EQ(wait.wait_for(0s), std::future_status::timeout) << "the table's reply woke the wait";

  service.InjectKey(kA);
  const os::ControlResult result = wait.get();
  EXPECT_EQ(result.status, ControlStatus::kCompleted);
  EXPECT_EQ(out, (Bytes{0x04, 0x00, 0x07, 0x01}));
  EXPECT_TRUE(service.ReachedDesktop().empty());
}

TEST_F(KeydSocketTest, AnAbortEndsOnlyItsOwnWaitAndTheNextKeyWaitsForTheNextRequest) {
  auto handle = OpenOn(service.SocketPath());
  ASSERT_TRUE(handle);
  os::AbortSource abort;
  Bytes aborted_out, other_out;
  auto aborted = WaitAsync(*handle, aborted_out, &abort);
  ASSERT_TRUE(Eventually([&] { return PendingWaits() == 1; }));
  auto other = WaitAsync(*handle, other_out);
  ASSERT_TRUE(Eventually([&] { return PendingWaits() == 2; }));

  abort.Raise();
  EXPECT_EQ(aborted.get().status, ControlStatus::kAborted);
  EXPECT_EQ(PendingWaits(), 1u);
  service.InjectKey(kA);
  EXPECT_EQ(other.get().status, ControlStatus::kCompleted);
  EXPECT_EQ(other_out, ToBytes(KeyEventRecord::Anonymous(true))) << "an unbound key goes unnamed";

  // Raised before the request: it is never sent.
  Bytes out(4, 0);
  EXPECT_EQ(handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, &abort).status, ControlStatus::kAborted);
  service.InjectKey(kAUp);
  abort.Clear();
  EXPECT_EQ(handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, &abort).status, ControlStatus::kCompleted);
  EXPECT_EQ(out, ToBytes(KeyEventRecord::Anonymous(false)));
}

TEST_F(KeydSocketTest, CloseEndsThePendingWaitAndRefusesLaterRequests) {
  auto handle = OpenOn(service.SocketPath());
  ASSERT_TRUE(handle);
  Bytes out;
  auto wait = WaitAsync(*handle, out);
  ASSERT_TRUE(Eventually([&] { return PendingWaits() == 1; }));
  handle->Close();
  EXPECT_EQ(wait.get().status, ControlStatus::kAborted);
  EXPECT_EQ(handle->Control(IOCTL_RESET_FIRST, {}, {}, nullptr).status, ControlStatus::kFailed);
  ASSERT_TRUE(Eventually([&] { return service.FilterReleasedCount() == 1; }));
}

TEST_F(KeydSocketTest, AUserWhoLeftTheSeatLosesTheConnection) {
  auto handle = OpenOn(service.SocketPath());
  ASSERT_TRUE(handle);
  Bytes out;
  auto wait = WaitAsync(*handle, out);
  ASSERT_TRUE(Eventually([&] { return PendingWaits() == 1; }));
  service.Policy().Set([](const PeerCredentials&) { return false; });
  service.OnLoop([&] {
    service.Server().Recheck();
    return 0;
  });
  EXPECT_EQ(wait.get().status, ControlStatus::kGone);
  EXPECT_EQ(service.FilterReleasedCount(), 1);
  service.InjectKey(kA);  // typed after the change: nobody hears it
  EXPECT_EQ(handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, nullptr).status, ControlStatus::kGone);
}

TEST_F(KeydSocketTest, AMalformedMessageEndsTheConnection) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const sockaddr_un address = *UnixAddress(service.SocketPath());
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const Bytes garbage{3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
  ASSERT_EQ(::send(fd, garbage.data(), garbage.size(), 0), static_cast<ssize_t>(garbage.size()));
  std::uint8_t buffer[64];
  EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), 0);  // closed without a word
  ::close(fd);
  EXPECT_NE(service.Log().back().find("malformed"), std::string::npos);
}

// The engine's own monitor, unchanged, on the service.
TEST_F(KeydSocketTest, TheKeyEventMonitorRunsOnTheService) {
  struct Client {
    std::mutex mutex;
    std::vector<KeyChange> seen;
    std::promise<void> two;
    int OnEvent(std::uint16_t page, std::uint16_t usage, bool pressed) {
      std::lock_guard lock(mutex);
      seen.push_back({page, usage, pressed});
      if (seen.size() == 2) two.set_value();
      return 0;
    }
  } client;
  os::KeydControlDevices devices(service.SocketPath());
  {
    KeyEventMonitor monitor(devices);
    const MonitorRegistration registration = monitor.Register(&client, &Client::OnEvent);
    monitor.OpenDevice();
    ASSERT_TRUE(monitor.DeviceOpen());
    ASSERT_TRUE(monitor.Restart());
    const std::vector<KeyCode> bound{0x70004};
    monitor.SendBoundKeys(bound);
    service.InjectKey(kA);
    service.InjectKey(kB);
    ASSERT_EQ(client.two.get_future().wait_for(kPatience), std::future_status::ready);
    // The bound key is named; the other only said to have gone down.
    EXPECT_EQ(client.seen, (std::vector<KeyChange>{kA, kUnnamedPress}));
    EXPECT_EQ(service.ReachedDesktop(), (std::vector<KeyChange>{kB}));
    EXPECT_EQ(Connections(), 3u);
    monitor.Stop();
    EXPECT_TRUE(Eventually([&] { return PendingWaits() == 0; })) << "the stop left a wait pending";
  }
  // Destroyed: the table was cleared and the connections closed.
  ASSERT_TRUE(Eventually([&] { return Connections() == 0; }));
  service.InjectKey(kA);
  EXPECT_EQ(service.ReachedDesktop().back(), kA);
}

// A connection the service let go (its user left the seat and came back, or
// the service restarted) is made again by the engine's monitor, which tells
// the service its table of bound keys once more.
TEST_F(KeydSocketTest, TheKeyEventMonitorConnectsAgainAfterTheServiceLetItGo) {
  struct Client {
    std::promise<KeyChange> first;
    int OnEvent(std::uint16_t page, std::uint16_t usage, bool pressed) {
      if (!done) first.set_value({page, usage, pressed});
      done = true;
      return 0;
    }
    bool done = false;
  } client;
  os::sim::ManualClock clock;
  os::KeydControlDevices devices(service.SocketPath());
  KeyEventMonitor monitor(devices, clock);
  const MonitorRegistration registration = monitor.Register(&client, &Client::OnEvent);
  monitor.OpenDevice();
  ASSERT_TRUE(monitor.Restart());
  const std::vector<KeyCode> bound{0x70004};
  monitor.SendBoundKeys(bound);
  ASSERT_TRUE(Eventually([&] { return PendingWaits() == 1; }));

  service.Policy().Set([](const PeerCredentials&) { return false; });
  service.OnLoop([&] {
    service.Server().Recheck();
    return 0;
  });
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));  // the monitor waits to connect again
  service.InjectKey(kA);  // nobody holds the filter: the key reaches the desktop
  EXPECT_EQ(service.ReachedDesktop(), (std::vector<KeyChange>{kA}));

  service.Policy().Set({});
  clock.Advance(250ms);
  ASSERT_TRUE(Eventually([&] { return Connections() == 3 && PendingWaits() == 1; }));
  service.InjectKey(kAUp);
  service.InjectKey(kA);
  auto first = client.first.get_future();
  ASSERT_EQ(first.wait_for(kPatience), std::future_status::ready);
  // Its press went to the desktop unbound: its release goes unnamed as well.
  EXPECT_EQ(first.get(), (KeyChange{kAnonymousKeyPage, kAnonymousKeyUsage, false}));
  EXPECT_EQ(service.ReachedDesktop(), (std::vector<KeyChange>{kA, kAUp})) << "the bound key reached the desktop";
  monitor.Stop();
}

// A service that speaks through the test, for the orders of events the real
// one cannot be made to produce on demand.
class ScriptedService {
 public:
  explicit ScriptedService(const std::string& path) {
    listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const sockaddr_un address = *UnixAddress(path);
    ok_ = ::bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(listen_, 4) == 0;
  }
  ~ScriptedService() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listen_);
  }
  bool Ok() const { return ok_; }
  // The program's handle on this service, opened and welcomed.
  std::unique_ptr<os::ControlHandle> OpenWelcomed(const std::string& path) {
    auto opening = std::async(std::launch::async, [&] { return OpenOn(path); });
    Accept();
    return opening.get();
  }
  // Takes the connection and welcomes it.
  void Accept() {
    peer_ = ::accept(listen_, nullptr, nullptr);
    ASSERT_TRUE(Next());
    Send(Welcome());
  }
  std::optional<Message> Next() {
    std::uint8_t buffer[kMaxMessageSize];
    const ssize_t got = ::recv(peer_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    return Parse(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
  }
  void Send(const Message& message) {
    const Bytes bytes = Encode(message);
    ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void Hangup() {
    ::close(peer_);
    peer_ = -1;
  }

 private:
  int listen_ = -1;
  int peer_ = -1;
  bool ok_ = false;
};

TEST_F(KeydSocketTest, AKeyThatMeetsTheAbortOnTheWayIsNotLost) {
  ScriptedService scripted(service.SocketPath() + ".scripted");
  ASSERT_TRUE(scripted.Ok());
  auto handle = scripted.OpenWelcomed(service.SocketPath() + ".scripted");
  ASSERT_TRUE(handle);

  os::AbortSource abort;
  Bytes out;
  auto wait = WaitAsync(*handle, out, &abort);
  const auto request = scripted.Next();
  ASSERT_TRUE(request);
  ASSERT_EQ(request->kind, MessageKind::kRequest);
  abort.Raise();
  const auto cancel = scripted.Next();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->kind, MessageKind::kCancel);
  EXPECT_EQ(cancel->id, request->id);
  // The service had completed the wait before the cancel reached it.
  scripted.Send(Reply(request->id, ReplyStatus::kCompleted, Bytes{0x05, 0x00, 0x07, 0x01}));
  const os::ControlResult result = wait.get();
  EXPECT_EQ(result.status, ControlStatus::kCompleted);
  EXPECT_EQ(out, (Bytes{0x05, 0x00, 0x07, 0x01}));
}

TEST_F(KeydSocketTest, TheServicesEndEndsThePendingAndLaterRequestsAsGone) {
  ScriptedService scripted(service.SocketPath() + ".scripted");
  ASSERT_TRUE(scripted.Ok());
  auto handle = scripted.OpenWelcomed(service.SocketPath() + ".scripted");
  ASSERT_TRUE(handle);
  Bytes out;
  auto wait = WaitAsync(*handle, out);
  ASSERT_TRUE(scripted.Next());
  scripted.Hangup();
  EXPECT_EQ(wait.get().status, ControlStatus::kGone);
  EXPECT_EQ(handle->Control(IOCTL_RESET_FIRST, {}, {}, nullptr).status, ControlStatus::kGone);
}

TEST_F(KeydSocketTest, AServiceThatNeverAnswersTheHelloFailsTheOpen) {
  ScriptedService scripted(service.SocketPath() + ".silent");
  ASSERT_TRUE(scripted.Ok());
  os::KeydControlDevices devices(service.SocketPath() + ".silent", 50ms);
  const auto opened = devices.Open(kFilterDeviceName, os::DeviceAccess::kRead);
  EXPECT_FALSE(opened.handle);
  EXPECT_EQ(opened.error, static_cast<std::uint32_t>(ETIMEDOUT));
}

// A second instance (started by hand beside systemd's) must neither take
// the socket of the first, which holds the keyboard, nor start beside it.
TEST_F(KeydSocketTest, ASecondServiceRefusesToStartWhileTheFirstRuns) {
  EventLoop loop;
  FilterStage stage;
  TestPolicy policy;
  std::string error;
  {
    SocketServer second(loop, stage, policy, {});
    EXPECT_FALSE(second.Listen(service.SocketPath(), &error));
    EXPECT_NE(error.find("another kbconfig-keyd"), std::string::npos) << error;
  }
  EXPECT_TRUE(OpenOn(service.SocketPath())) << "the first service no longer answers";

  // One that answers at the socket but never took the lock.
  ScriptedService answering(service.SocketPath() + ".unlocked");
  ASSERT_TRUE(answering.Ok());
  SocketServer third(loop, stage, policy, {});
  EXPECT_FALSE(third.Listen(service.SocketPath() + ".unlocked", &error));
  EXPECT_NE(error.find("answers"), std::string::npos) << error;
}


// A raw connection that says nothing, as a hostile local user opens them.
class Silent {
 public:
  explicit Silent(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
    const sockaddr_un address = *UnixAddress(path);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    timeval patience{10, 0};  // a guard against a hang
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
  ~Silent() { ::close(fd_); }
  bool Connected() const { return connected_; }
  // What the service sends next; nullopt once it closed the connection.
  std::optional<Message> Next() {
    std::uint8_t buffer[kMaxMessageSize];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    closed_ = got == 0;
    if (got <= 0) return std::nullopt;
    return Parse(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
  }
  // Whether the service closed the connection without another word (not
  // the guard's time-out).
  bool ClosedWithoutAWord() { return !Next() && closed_; }
  bool Closed() const { return closed_; }
  int Fd() const { return fd_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

TEST_F(KeydSocketTest, ARefusedPeerIsToldAndClosedBeforeItSpeaks) {
  service.Policy().Set([](const PeerCredentials&) { return false; });
  Silent stranger(service.SocketPath());
  ASSERT_TRUE(stranger.Connected());
  const auto told = stranger.Next();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->kind, MessageKind::kRefused);
  EXPECT_EQ(told->reason, RefusalReason::kNotAllowed);
  EXPECT_TRUE(stranger.ClosedWithoutAWord()) << "the connection stayed open";
  EXPECT_EQ(Connections(), 0u);
}

TEST(KeydSocketLimits, AConnectionThatNeverSaysHelloIsClosedAtTheDeadline) {
  SocketServer::Limits limits;
  limits.hello_deadline = 50ms;
  InProcessService service(limits);
  Silent idle(service.SocketPath());
  ASSERT_TRUE(idle.Connected());
  EXPECT_TRUE(idle.ClosedWithoutAWord()) << "the idle connection was never closed";
  EXPECT_EQ(service.OnLoop([&] { return service.Server().ConnectionCount(); }), 0u);
  // One that says hello in time stays.
  EXPECT_TRUE(OpenOn(service.SocketPath()));
}

TEST(KeydSocketLimits, ConnectionsWaitingForTheirHelloAreCappedPerUserAndInAll) {
  struct Case {
    std::size_t in_all, per_user;
  };
  for (const Case c : {Case{64, 2}, Case{3, 8}}) {
    SocketServer::Limits limits;
    limits.hello_deadline = 1h;
    limits.max_unjoined = c.in_all;
    limits.max_unjoined_per_uid = c.per_user;
    InProcessService service(limits);
    const std::size_t cap = std::min(c.in_all, c.per_user);
    std::vector<std::unique_ptr<Silent>> idle;
    for (std::size_t i = 0; i < cap; ++i) idle.push_back(std::make_unique<Silent>(service.SocketPath()));
    ASSERT_TRUE(Eventually([&] { return service.OnLoop([&] { return service.Server().ConnectionCount(); }) == cap; }));
    Silent one_more(service.SocketPath());
    EXPECT_TRUE(one_more.ClosedWithoutAWord()) << "cap " << cap << ": a connection beyond it was kept";
    EXPECT_EQ(service.OnLoop([&] { return service.Server().ConnectionCount(); }), cap);
  }
}

TEST(KeydSocketLimits, TheHolderCannotTakeEveryDescriptor) {
  SocketServer::Limits limits;
  limits.max_joined = 2;
  InProcessService service(limits);
  auto first = OpenOn(service.SocketPath());
  auto second = OpenOn(service.SocketPath());
  ASSERT_TRUE(first && second);
  std::uint32_t error = 0;
  EXPECT_FALSE(OpenOn(service.SocketPath(), &error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(EBUSY));
  second.reset();
  EXPECT_TRUE(Eventually([&] { return OpenOn(service.SocketPath()) != nullptr; }));
}

TEST_F(KeydSocketTest, OpeningAServiceWhoseBacklogIsFullEndsInTime) {
  ScriptedService stuck(service.SocketPath() + ".stuck");
  ASSERT_TRUE(stuck.Ok());
  // Fill its backlog: it never accepts.
  std::vector<int> queued;
  const sockaddr_un address = *UnixAddress(service.SocketPath() + ".stuck");
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      break;
    }
    queued.push_back(fd);
    ASSERT_LT(queued.size(), 4096u);
  }
  os::KeydControlDevices devices(service.SocketPath() + ".stuck", 50ms);
  const auto opened = devices.Open(kFilterDeviceName, os::DeviceAccess::kRead);
  EXPECT_FALSE(opened.handle);
  EXPECT_EQ(opened.error, static_cast<std::uint32_t>(ETIMEDOUT));
  for (int fd : queued) ::close(fd);
}

// Out of descriptors, a listener that is still readable would be taken at
// once again: the loop spins. Run in a child process, whose descriptor
// limit the test lowers; the child ends once the listener rested.
TEST(KeydSocketLimits, OutOfDescriptorsTheListenerRestsInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour sanitizer checks a pointer's dynamic type by
  // reading it through a pipe; with every descriptor taken it cannot make
  // one and reports each such check as a bad pointer. The plain and the
  // thread-sanitizer builds run this case.
  GTEST_SKIP() << "needs free descriptors under the address and undefined sanitizers";
#endif
  const auto folder = std::filesystem::temp_directory_path() / ("kbkeyd-emfile-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "keyd.sock").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EventLoop loop;
    FilterStage stage;
    TestPolicy policy;
    SocketServer::Hooks hooks;
    hooks.log = [&loop](const std::string& line) {
      if (line.find("out of file descriptors") != std::string::npos) loop.Stop();
    };
    SocketServer server(loop, stage, policy, std::move(hooks));
    if (!server.Listen(path, nullptr)) ::_exit(2);
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    while (::dup(0) >= 0) {
    }
    [[maybe_unused]] const ssize_t said = ::write(ready[1], "r", 1);
    loop.Run();
    ::_exit(server.ListenerRests() >= 1 ? 0 : 3);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  Silent knocking(path);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  std::filesystem::remove_all(folder);
  ASSERT_NE(ended, 0) << "the listener never rested (it spins)";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A member of the group holding the filter from another seat gives way to
// the user at the keyboard's seat; the seat's user keeps it against others.
TEST_F(KeydSocketTest, TheUserAtTheSeatTakesTheFilterFromAHolderElsewhere) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t elsewhere = ::fork();
  ASSERT_GE(elsewhere, 0);
  if (elsewhere == 0) {
    Silent holder(service.SocketPath());
    const Bytes hello = Encode(kb::keyd::Hello());
    ::send(holder.Fd(), hello.data(), hello.size(), 0);
    const auto welcome = holder.Next();
    [[maybe_unused]] const ssize_t said =
        ::write(ready[1], welcome && welcome->kind == MessageKind::kWelcome ? "w" : "r", 1);
    // Ends when the service closes its connection.
    while (holder.Next()) {
    }
    ::_exit(holder.Closed() ? 0 : 1);
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(answer, 'w');
  service.Policy().SetAtSeat([](const PeerCredentials& peer) { return peer.pid == ::getpid(); });
  auto handle = OpenOn(service.SocketPath());
  EXPECT_TRUE(handle) << "the user at the seat was refused";
  int status = 0;
  ASSERT_EQ(::waitpid(elsewhere, &status, 0), elsewhere);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder elsewhere kept its connection";
}
}  // namespace
}  // namespace kb::keyd::testing
