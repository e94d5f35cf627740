#include "drivers/key_event_monitor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/sim/manual_clock.h"
#include "platform/os/sim/sim_filter_driver.h"

namespace kb {
namespace {

using namespace std::chrono_literals;
using os::sim::SimFilterDriver;
using os::sim::SimFilterRequest;
using os::sim::SimKeyChange;

constexpr auto kPatience = 10s;  // a guard against a hang, never a pacing

// Everything the clients saw, in call order across clients.
struct Journal {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, SimKeyChange>> calls;  // client id, event

  void Add(int client, SimKeyChange change) {
    {
      std::lock_guard lock(mutex);
      calls.emplace_back(client, change);
    }
    changed.notify_all();
  }
  bool WaitForCalls(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return calls.size() >= n; });
  }
  std::vector<std::pair<int, SimKeyChange>> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

struct Client {
  Client(Journal& j, int client_id, std::uint16_t consumed_usage = 0)
      : journal(j), id(client_id), consumes(consumed_usage) {}
  int OnEvent(std::uint16_t page, std::uint16_t usage, bool pressed) {
    journal.Add(id, {static_cast<std::uint8_t>(page), usage, pressed});
    return usage == consumes ? 1 : 0;
  }
  int OtherEvent(std::uint16_t, std::uint16_t, bool) { return 0; }
  Journal& journal;
  int id;
  std::uint16_t consumes;
};

// Lets threads go together once all have arrived. Not std::latch: the
// mingw-w64 library's atomic waits under it can miss a wake-up, which hung
// this test under Wine.
class StartLine {
 public:
  explicit StartLine(int count) : waiting_(count) {}
  void ArriveAndWait() {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) changed_.notify_all();
    changed_.wait(lock, [&] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_;
};

class KeyEventMonitorTest : public ::testing::Test {
 protected:
  // The monitor hands on what it is told, named or not: the driver names
  // every key here, as the kernel driver does.
  KeyEventMonitorTest() { driver.NameEveryKey(true); }
  void TearDown() override {
    EXPECT_EQ(driver.PendingRequestCount(), 0u) << "a request was left pending";
    EXPECT_EQ(driver.QueuedEventCount(), 0u) << "an event was never handed out";
  }
  SimFilterDriver driver;
  Journal journal;
};

TEST_F(KeyEventMonitorTest, NewestClientFirstAndConsumedEventsGoNoFurther) {
  Client older(journal, 1), newer(journal, 2, /*consumes A*/ 0x04);
  KeyEventMonitor monitor(driver);
  const MonitorRegistration older_registration = monitor.Register(&older, &Client::OnEvent);
  const MonitorRegistration newer_registration = monitor.Register(&newer, &Client::OnEvent);
  monitor.OpenDevice();
  ASSERT_TRUE(monitor.Restart());
  driver.InjectKey(0x07, 0x04, true);
  driver.InjectKey(0x07, 0x05, true);
  driver.InjectKey(0x0C, 0xE9, false);
  ASSERT_TRUE(journal.WaitForCalls(5));
  monitor.Stop();
  const std::vector<std::pair<int, SimKeyChange>> expected{
      {2, {0x07, 0x04, true}},
      {2, {0x07, 0x05, true}}, {1, {0x07, 0x05, true}},
      {2, {0x0C, 0xE9, false}}, {1, {0x0C, 0xE9, false}}};
  EXPECT_EQ(journal.Calls(), expected);
}

TEST_F(KeyEventMonitorTest, RegistrationIsUniquePerOwnerAndMember) {
  Client a(journal, 1), b(journal, 2);
  KeyEventMonitor monitor(driver);
  MonitorRegistration first = monitor.Register(&a, &Client::OnEvent);
  MonitorRegistration again = monitor.Register(&a, &Client::OnEvent);
  EXPECT_EQ(monitor.ClientCount(), 1u);
  const MonitorRegistration other_member = monitor.Register(&a, &Client::OtherEvent);
  MonitorRegistration other_owner = monitor.Register(&b, &Client::OnEvent);
  EXPECT_EQ(monitor.ClientCount(), 3u);
  first.Reset();
  EXPECT_EQ(monitor.ClientCount(), 3u) << "the second registration keeps the client";
  again.Reset();
  EXPECT_EQ(monitor.ClientCount(), 2u);
  monitor.Unregister(&b, &Client::OnEvent);
  monitor.Unregister(&b, &Client::OnEvent);
  EXPECT_EQ(monitor.ClientCount(), 1u);
  other_owner.Reset();  // already unregistered: nothing
  EXPECT_EQ(monitor.ClientCount(), 1u);
}

// An idle monitor thread blocks (a waiter on the clock that no time
// releases) until what it lacks arrives; it issues no wait request without
// a client and a device, and loses no event meanwhile.
struct Lack {
  const char* what;
  bool client_first;
  bool device_first;
};
void PrintTo(const Lack& l, std::ostream* os) { *os << l.what; }

class IdleMonitorTest : public KeyEventMonitorTest, public ::testing::WithParamInterface<Lack> {};

TEST_P(IdleMonitorTest, WaitsForWhatItLacksAndLosesNoEvent) {
  const Lack& lack = GetParam();
  os::sim::ManualClock clock;
  Client client(journal, 1);
  KeyEventMonitor monitor(driver, clock);
  MonitorRegistration registration;
  if (lack.client_first) registration = monitor.Register(&client, &Client::OnEvent);
  if (lack.device_first) monitor.OpenDevice();
  ASSERT_TRUE(monitor.Restart());
  driver.InjectKey(0x07, 0x04, true);
  driver.InjectKey(0x07, 0x04, false);
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience)) << "the thread does not block";
  EXPECT_EQ(driver.WaitRequestCount(), 0u);
  EXPECT_EQ(driver.QueuedEventCount(), 2u);

  if (!lack.client_first) registration = monitor.Register(&client, &Client::OnEvent);
  if (!lack.device_first) monitor.OpenDevice();
  ASSERT_TRUE(journal.WaitForCalls(2));
  monitor.Stop();
  const std::vector<std::pair<int, SimKeyChange>> expected{{1, {0x07, 0x04, true}},
                                                           {1, {0x07, 0x04, false}}};
  EXPECT_EQ(journal.Calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lacks, IdleMonitorTest,
                         ::testing::Values(Lack{"no client", false, true}, Lack{"no device", true, false},
                                           Lack{"neither", false, false}));

TEST_F(KeyEventMonitorTest, AbsentDriverGetsNoRequestAndTheIdleThreadStops) {
  driver.SetPresent(false);
  os::sim::ManualClock clock;
  Client client(journal, 1);
  {
    KeyEventMonitor monitor(driver, clock);
    const MonitorRegistration registration = monitor.Register(&client, &Client::OnEvent);
    monitor.OpenDevice();
    EXPECT_FALSE(monitor.DeviceOpen());
    EXPECT_TRUE(monitor.Restart());
    const KeyCode codes[] = {0x70004};
    monitor.SendBoundKeys(codes);
    monitor.SendCaptureRequest();
    ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));
    monitor.Stop();
    EXPECT_FALSE(monitor.Running());
  }
  EXPECT_EQ(driver.OpenHandleCount(), 0u);
  EXPECT_TRUE(driver.Requests().empty());
  EXPECT_EQ(driver.WaitRequestCount(), 0u);
}

TEST_F(KeyEventMonitorTest, RequestsInOrderAndTableClearedAtDestruction) {
  {
    KeyEventMonitor monitor(driver);
    monitor.OpenDevice();
    EXPECT_EQ(driver.OpenHandleCount(), 3u);
    ASSERT_TRUE(monitor.Restart());
    monitor.SendCaptureRequest();
    EXPECT_TRUE(driver.Capturing());
    ASSERT_TRUE(monitor.Restart());
    EXPECT_FALSE(driver.Capturing());
  }
  EXPECT_EQ(driver.OpenHandleCount(), 0u);
  const auto requests = driver.Requests();
  std::vector<std::uint32_t> codes;
  for (const auto& r : requests) codes.push_back(r.code);
  const std::vector<std::uint32_t> expected{IOCTL_RESET_FIRST,     IOCTL_RESET_SECOND, IOCTL_CAPTURE_REQUEST,
                                            IOCTL_RESET_FIRST,     IOCTL_RESET_SECOND, IOCTL_SET_BOUND_KEYS};
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(requests[2].input, std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(requests.back().input, std::vector<std::uint8_t>(256, 0));
}

TEST_F(KeyEventMonitorTest, BoundKeyTableBytes) {
  KeyEventMonitor monitor(driver);
  monitor.OpenDevice();
  const KeyCode codes[] = {0x70004, 0xC00E9, 0x10081};
  monitor.SendBoundKeys(codes);
  std::vector<std::uint8_t> expected(1024, 0);
  const std::uint8_t head[] = {0x04, 0, 0x07, 0x02, 0xE9, 0, 0x0C, 0x02, 0x81, 0, 0x01, 0x02};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(driver.LastBoundTable(), expected);
  EXPECT_EQ(driver.BoundKeys(), (std::vector<KeyCode>{0x70004, 0xC00E9, 0x10081}));
}

TEST_F(KeyEventMonitorTest, BoundKeyTableTakesTheFirst256RecordsInStoreOrder) {
  KeyRecordStore store;
  for (KeyCode i = 0; i < 300; ++i) {
    KeyRecord record;
    record.code = MakeKeyCode(i < 150 ? 0x07 : 0x0C, static_cast<std::uint16_t>(0x1FF - i));
    store.AddOrReplace(record);
  }
  KeyEventMonitor monitor(driver);
  monitor.OpenDevice();
  monitor.SendBoundKeys(store);
  const auto table = driver.LastBoundTable();
  ASSERT_EQ(table.size(), 1024u);
  for (std::size_t i = 0; i < 256; ++i) {
    const std::vector<std::uint8_t> entry(table.begin() + static_cast<std::ptrdiff_t>(i * 4),
                                          table.begin() + static_cast<std::ptrdiff_t>(i * 4 + 4));
    const std::vector<std::uint8_t> want{static_cast<std::uint8_t>((0x1FF - i) & 0xFF), 0,
                                         static_cast<std::uint8_t>(i < 150 ? 0x07 : 0x0C), 0x02};
    ASSERT_EQ(entry, want) << "entry " << i;
  }
}

TEST_F(KeyEventMonitorTest, StopWhileWaitingEndsPromptlyEveryTime) {
  Client client(journal, 1);
  KeyEventMonitor monitor(driver);
  const MonitorRegistration registration = monitor.Register(&client, &Client::OnEvent);
  monitor.OpenDevice();
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(monitor.Restart());
    if (round % 2 == 0) {
      ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
    }
    monitor.Stop();  // must return: a stop is never lost
    ASSERT_EQ(driver.PendingRequestCount(), 0u) << "round " << round;
    ASSERT_FALSE(monitor.Running());
  }
}

// A driver that refuses the wait is asked again after a pause on the
// monitor's clock; a stop cuts the pause short.
TEST_F(KeyEventMonitorTest, FailingRequestsAreRetriedAfterAPauseThatAStopEnds) {
  os::sim::ManualClock clock;
  Client client(journal, 1);
  KeyEventMonitor monitor(driver, clock);
  const MonitorRegistration registration = monitor.Register(&client, &Client::OnEvent);
  monitor.OpenDevice();
  driver.SetRequestsFail(true);
  ASSERT_TRUE(monitor.Restart());
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));  // pausing after the refusal
  driver.SetRequestsFail(false);
  clock.Advance(10ms);
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience)) << "the wait was not asked again";
  driver.SetRequestsFail(true);
  driver.InjectKey(0x07, 0x04, true);  // the pending wait takes it; the next one is refused
  ASSERT_TRUE(journal.WaitForCalls(1));
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));
  monitor.Stop();  // returns though the time never moves again
  EXPECT_FALSE(monitor.Running());
}

// A running monitor with one client on the driver, waiting on a clock that
// only the test moves.
class LostDeviceTest : public KeyEventMonitorTest {
 protected:
  void SetUp() override {
    monitor.OpenDevice();
    ASSERT_TRUE(monitor.Restart());
  }
  os::sim::ManualClock clock;
  Client client{journal, 1};
  KeyEventMonitor monitor{driver, clock};
  const MonitorRegistration registration = monitor.Register(&client, &Client::OnEvent);
};

// A driver that went away (a service restarted, an unloaded driver) is
// opened again at growing intervals of the monitor's clock and told what
// it held; a stop ends the waiting at any point.
TEST_F(LostDeviceTest, ALostDeviceIsReopenedAndToldAgainWhatItHeld) {
  const KeyCode bound[] = {0x70004};
  monitor.SendBoundKeys(bound);
  monitor.SendCaptureRequest();
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  const std::size_t told_before = driver.Requests().size();

  driver.SetPresent(false);
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));
  clock.Advance(250ms);  // the first try finds no driver
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));
  driver.SetPresent(true);
  clock.Advance(250ms);  // not yet: the pause has doubled
  clock.Advance(250ms);
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));

  const std::vector<SimFilterRequest> requests = driver.Requests();
  ASSERT_EQ(requests.size(), told_before + 4);
  const std::uint32_t retold[] = {IOCTL_RESET_FIRST, IOCTL_RESET_SECOND, IOCTL_SET_BOUND_KEYS, IOCTL_CAPTURE_REQUEST};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(requests[told_before + i].code, retold[i]) << i;
  EXPECT_EQ(driver.BoundKeys(), std::vector<KeyCode>{0x70004});
  EXPECT_TRUE(driver.Capturing());
  EXPECT_EQ(driver.OpenHandleCount(), 3u) << "the lost handles were kept";
  driver.InjectKey(0x07, 0x05, true);
  ASSERT_TRUE(journal.WaitForCalls(1));

  driver.SetPresent(false);
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));
  monitor.Stop();  // returns though the time never moves again
  EXPECT_FALSE(monitor.Running());
}

// The program reopening the device itself while the monitor waits to do so
// decides: the monitor keeps the program's handles and tells nothing again.
TEST_F(LostDeviceTest, AnOpenByTheProgramWhileLostStands) {
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  driver.SetPresent(false);
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));
  driver.SetPresent(true);
  const std::size_t told_before = driver.Requests().size();
  monitor.OpenDevice();
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  clock.Advance(10s);
  driver.InjectKey(0x07, 0x04, true);
  ASSERT_TRUE(journal.WaitForCalls(1));
  EXPECT_EQ(driver.Requests().size(), told_before);
  EXPECT_EQ(driver.OpenHandleCount(), 3u);
  monitor.Stop();
}

// Releases of keys held when the device went will never come: every client
// hears of the loss (those that hold something let go of it) before the
// monitor looks for the device again.
TEST_F(LostDeviceTest, EveryClientHearsOfTheLoss) {
  struct Holding {
    Journal& journal;
    int OnEvent(std::uint16_t, std::uint16_t, bool) { return 1; }
    void OnFilterLost() { journal.Add(2, {}); }
  } holding{journal};
  const MonitorRegistration second = monitor.Register(&holding, &Holding::OnEvent);
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  driver.SetPresent(false);
  ASSERT_TRUE(journal.WaitForCalls(1));
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));
  const auto calls = journal.Calls();
  ASSERT_EQ(calls.size(), 1u) << "a client without a loss handler was called";
  EXPECT_EQ(calls[0].first, 2);
  monitor.Stop();
}

TEST_F(KeyEventMonitorTest, CloseDeviceWakesAPendingWait) {
  Client client(journal, 1);
  KeyEventMonitor monitor(driver);
  const MonitorRegistration registration = monitor.Register(&client, &Client::OnEvent);
  monitor.OpenDevice();
  ASSERT_TRUE(monitor.Restart());
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  monitor.CloseDevice();
  monitor.Stop();
  EXPECT_EQ(driver.OpenHandleCount(), 0u);
}

// Restart and Stop from several threads at once: each is one operation,
// so none joins a thread that another has just started.
TEST_F(KeyEventMonitorTest, ConcurrentRestartsAndStopsAllReturn) {
  Client client(journal, 1);
  KeyEventMonitor monitor(driver);
  const MonitorRegistration registration = monitor.Register(&client, &Client::OnEvent);
  monitor.OpenDevice();
  for (int round = 0; round < 300; ++round) {
    StartLine go(3);
    std::thread first([&] {
      go.ArriveAndWait();
      EXPECT_TRUE(monitor.Restart());
    });
    std::thread second([&] {
      go.ArriveAndWait();
      EXPECT_TRUE(monitor.Restart());
    });
    go.ArriveAndWait();
    const bool stopping = round % 3 == 0;
    if (stopping) monitor.Stop();
    first.join();
    second.join();
    // Whatever the order, the monitor ends up with at most one thread, and
    // with one when no stop came.
    if (!stopping) {
      ASSERT_TRUE(monitor.Running()) << "round " << round;
    }
  }
  monitor.Stop();
  EXPECT_FALSE(monitor.Running());
}

// A request from the window thread that is pending when the monitor stops
// is the window's: the stop ends only the monitor's own wait.
struct WindowRequest {
  const char* what;
  std::function<void(KeyEventMonitor&)> send;
  std::function<bool(const SimFilterDriver&)> arrived;
};
void PrintTo(const WindowRequest& r, std::ostream* os) { *os << r.what; }

class WindowRequestTest : public KeyEventMonitorTest, public ::testing::WithParamInterface<WindowRequest> {};

TEST_P(WindowRequestTest, SurvivesAStopOfTheMonitor) {
  Client client(journal, 1);
  KeyEventMonitor monitor(driver);
  const MonitorRegistration registration = monitor.Register(&client, &Client::OnEvent);
  monitor.OpenDevice();
  ASSERT_TRUE(monitor.Restart());
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));
  driver.HoldRequests(true);
  std::thread window([&] { GetParam().send(monitor); });
  ASSERT_TRUE(driver.WaitForHeldRequests(1, kPatience));
  monitor.Stop();
  driver.HoldRequests(false);
  window.join();
  EXPECT_TRUE(GetParam().arrived(driver)) << "the stop dropped the window's request";
  EXPECT_FALSE(monitor.Running());
}

const KeyCode kBoundA[] = {0x70004};

INSTANTIATE_TEST_SUITE_P(
    Requests, WindowRequestTest,
    ::testing::Values(
        WindowRequest{"bound keys", [](KeyEventMonitor& m) { m.SendBoundKeys(kBoundA); },
                      [](const SimFilterDriver& d) { return d.BoundKeys() == std::vector<KeyCode>{0x70004}; }},
        WindowRequest{"capture", [](KeyEventMonitor& m) { m.SendCaptureRequest(); },
                      [](const SimFilterDriver& d) { return d.Capturing(); }}));

// A client whose owner goes while the monitor runs: its registration goes
// first, and the monitor never calls it again.
TEST_F(KeyEventMonitorTest, AClientWhoseRegistrationWentIsNeverCalled) {
  Client keeper(journal, 1);
  KeyEventMonitor monitor(driver);
  const MonitorRegistration kept = monitor.Register(&keeper, &Client::OnEvent);
  monitor.OpenDevice();
  ASSERT_TRUE(monitor.Restart());
  {
    auto leaving = std::make_unique<Client>(journal, 2);
    MonitorRegistration registration = monitor.Register(leaving.get(), &Client::OnEvent);
    driver.InjectKey(0x07, 0x04, true);
    ASSERT_TRUE(journal.WaitForCalls(2));
    MonitorRegistration moved = std::move(registration);
    registration.Reset();  // moved from: holds nothing
    EXPECT_EQ(monitor.ClientCount(), 2u);
  }  // `moved` goes before `leaving`
  EXPECT_EQ(monitor.ClientCount(), 1u);
  driver.InjectKey(0x07, 0x05, true);
  ASSERT_TRUE(journal.WaitForCalls(3));
  monitor.Stop();
  const std::vector<std::pair<int, SimKeyChange>> expected{
      {2, {0x07, 0x04, true}}, {1, {0x07, 0x04, true}}, {1, {0x07, 0x05, true}}};
  EXPECT_EQ(journal.Calls(), expected);
}

TEST_F(KeyEventMonitorTest, ARegistrationOutlivingTheMonitorIsHarmless) {
  Client client(journal, 1);
  MonitorRegistration registration, assigned;
  {
    KeyEventMonitor monitor(driver);
    registration = monitor.Register(&client, &Client::OnEvent);
    assigned = monitor.Register(&client, &Client::OtherEvent);
    monitor.OpenDevice();
    ASSERT_TRUE(monitor.Restart());
  }
  registration.Reset();
  assigned = MonitorRegistration();
  EXPECT_TRUE(journal.Calls().empty());
}

// Unregistering while the monitor thread is inside the client waits for
// that call to end: afterwards the owner may go at once.
TEST_F(KeyEventMonitorTest, UnregisteringWaitsForTheCallUnderWay) {
  struct Blocking {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, release = false;
    std::vector<std::string> order;
    int OnEvent(std::uint16_t, std::uint16_t, bool) {
      std::unique_lock lock(mutex);
      inside = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      order.push_back("call ended");
      return 0;
    }
  } client;
  KeyEventMonitor monitor(driver);
  MonitorRegistration registration = monitor.Register(&client, &Blocking::OnEvent);
  monitor.OpenDevice();
  ASSERT_TRUE(monitor.Restart());
  driver.InjectKey(0x07, 0x04, true);
  {
    std::unique_lock lock(client.mutex);
    ASSERT_TRUE(client.changed.wait_for(lock, kPatience, [&] { return client.inside; }));
  }
  std::thread owner([&] {
    registration.Reset();
    std::lock_guard lock(client.mutex);
    client.order.push_back("unregistered");
  });
  {
    std::lock_guard lock(client.mutex);
    client.release = true;
  }
  client.changed.notify_all();
  owner.join();
  monitor.Stop();
  EXPECT_EQ(client.order, (std::vector<std::string>{"call ended", "unregistered"}));
}

}  // namespace
}  // namespace kb
