// The companion service on the real kernel, run in the virtual machine by
// scripts/vm-test.sh: the test keyboard types into its evdev nodes through
// uhid, kbconfig-keyd grabs them, the engine program (kb_vm_program, the real
// engine without its window) holds the filter with a record.xml, and evdev
// readers stand where the desktop reads: the clones and the virtual keyboard.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "keyd_guest.h"
#include "platform/os/linux/unix_address.h"
#include "vm_keyboard.h"

namespace kbvm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kRecordXml[] = "/tmp/kbconfig-record.xml";
// A plays B and C with 30 ms between the changes; D holds E down for five
// seconds (a macro to kill the program in); Space is B at once.
constexpr char kRecords[] = R"(<?xml version="1.0"?>
<record code="70004" play="8" type="0" repeat="1" name="A" group="vm">
	<item code="70005" state="1" delay="30" name="B" />
	<item code="70005" state="0" delay="30" name="B" />
	<item code="70006" state="1" delay="30" name="C" />
	<item code="70006" state="0" delay="0" name="C" />
</record>
<record code="70007" play="8" type="0" repeat="1" name="D" group="vm">
	<item code="70008" state="1" delay="5000" name="E" />
	<item code="70008" state="0" delay="0" name="E" />
</record>
<record code="7002c" play="1" type="1" repeat="1" name="Space" group="vm">
	<item code="70005" state="1" delay="0" name="B" />
</record>
)";

// Keyboard usages of the test and the key codes the kernel gives them.
constexpr std::uint8_t kA = 0x04, kD = 0x07, kG = 0x0A, kH = 0x0B;

struct Change {
  unsigned code;
  int value;
};

::testing::AssertionResult NextIs(EvdevReader& reader, Change expected, input_event* got = nullptr) {
  const auto event = reader.NextKey();
  if (!event) return ::testing::AssertionFailure() << "no key event (expected " << expected.code << ")";
  if (got) *got = *event;
  if (event->code != expected.code || event->value != expected.value) {
    return ::testing::AssertionFailure() << "key " << event->code << " value " << event->value << ", expected "
                                         << expected.code << " value " << expected.value;
  }
  return ::testing::AssertionSuccess();
}

// Sets the kernel's autorepeat (delay and period in ms) of the event nodes
// that repeat; false when none does.
bool SetRepeat(const std::vector<std::string>& nodes, unsigned delay, unsigned period) {
  bool any = false;
  for (const std::string& node : nodes) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned rep[2] = {delay, period};
    const bool set = ::ioctl(fd, EVIOCSREP, rep) == 0;
    const int error = errno;
    ::close(fd);
    if (!set && error != ENOSYS) return false;  // ENOSYS: a node without autorepeat
    any = any || set;
  }
  return any;
}

bool RepeatsOnItsOwn(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  unsigned long types = 0;
  const bool known = ::ioctl(fd, EVIOCGBIT(0, sizeof types), &types) >= 0;
  ::close(fd);
  return !known || (types & (1ul << EV_REP)) != 0;
}

class VmKeydTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFile(kRecordXml, kRecords));
    PrepareKeydSocket();
    static int count = 0;
    std::string error;
    keyboard_ = VmKeyboard::Plug("keyd" + std::to_string(++count), &error);
    ASSERT_TRUE(keyboard_) << error;
    StartService();
  }

  void StartService() {
    const std::size_t nodes = KeyboardNodes(keyboard_->Tag()).size();
    ASSERT_GT(nodes, 0u);
    service_ = std::make_unique<KeydProcess>();
    std::string why;
    ASSERT_TRUE(service_->WaitReady(nodes, &why)) << why;
    desktop_ = std::make_unique<EvdevReader>(CloneNodes());
    typed_ = std::make_unique<EvdevReader>(VirtualNodes());
    ASSERT_TRUE(desktop_->Ok() && typed_->Ok());
  }

  void StartProgram() {
    program_ = std::make_unique<EngineProcess>(kRecordXml);
    if (program_->WaitLine("ready")) return;
    program_->Kill();
    FAIL() << "the program did not start: " << program_->Errors();
  }

  void Tap(std::uint8_t usage) {
    ASSERT_TRUE(keyboard_->Keys({usage}));
    ASSERT_TRUE(keyboard_->Keys({}));
  }

  void TearDown() override {
    program_.reset();
    typed_.reset();
    desktop_.reset();
    service_.reset();
    keyboard_.reset();
  }

  std::unique_ptr<VmKeyboard> keyboard_;
  std::unique_ptr<KeydProcess> service_;
  std::unique_ptr<EvdevReader> desktop_;  // what the desktop gets from the keyboard
  std::unique_ptr<EvdevReader> typed_;    // what the virtual keyboard types
  std::unique_ptr<EngineProcess> program_;
};

TEST_F(VmKeydTest, WithoutAProgramEveryKeyReachesTheDesktop) {
  Tap(kA);
  EXPECT_TRUE(NextIs(*desktop_, {KEY_A, 1}));
  EXPECT_TRUE(NextIs(*desktop_, {KEY_A, 0}));
}

// A service that stops (a debugger, a hang) while a key is down and the
// key's release waits behind it: the desktop sees no repeat that the
// keyboard did not make, and the release once the service goes on.
TEST_F(VmKeydTest, AStoppedServiceMakesNoRepeatsOfAReleasedKey) {
  for (const std::string& clone : CloneNodes()) EXPECT_FALSE(RepeatsOnItsOwn(clone)) << clone;
  // The keyboard itself does not repeat within the test: every repeat the
  // desktop sees would be the clone's own.
  ASSERT_TRUE(SetRepeat(KeyboardNodes(keyboard_->Tag()), 10000, 30));
  ASSERT_TRUE(keyboard_->Keys({kG}));
  ASSERT_TRUE(NextIs(*desktop_, {KEY_G, 1}));
  ASSERT_EQ(::kill(service_->Pid(), SIGSTOP), 0);
  ASSERT_TRUE(keyboard_->Keys({}));
  // Long past a desktop's repeat delay (250 ms) while nothing reads.
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(::kill(service_->Pid(), SIGCONT), 0);
  int repeats = 0;
  for (;;) {
    const auto event = desktop_->NextKey(10s, /*with_repeats=*/true);
    ASSERT_TRUE(event) << "the release never came";
    ASSERT_EQ(event->code, KEY_G);
    if (event->value == 0) break;
    ++repeats;
  }
  EXPECT_EQ(repeats, 0) << "the clone repeated a key that was up";
}

TEST_F(VmKeydTest, TheKeyboardsOwnRepeatsReachTheDesktopOnlyForKeysThatWentThere) {
  StartProgram();
  ASSERT_TRUE(SetRepeat(KeyboardNodes(keyboard_->Tag()), 50, 20));
  ASSERT_TRUE(keyboard_->Keys({kG}));
  ASSERT_TRUE(NextIs(*desktop_, {KEY_G, 1}));
  const auto repeat = desktop_->NextKey(10s, /*with_repeats=*/true);
  ASSERT_TRUE(repeat);
  EXPECT_EQ(repeat->code, KEY_G);
  EXPECT_EQ(repeat->value, 2);
  ASSERT_TRUE(keyboard_->Keys({}));
  // A (bound) held down: its repeats stay with the program, as its press did.
  ASSERT_TRUE(keyboard_->Keys({kA}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(keyboard_->Keys({}));
  ASSERT_TRUE(SetRepeat(KeyboardNodes(keyboard_->Tag()), 10000, 30));
  Tap(kH);
  for (;;) {
    const auto event = desktop_->NextKey(10s, /*with_repeats=*/true);
    ASSERT_TRUE(event) << "H never came";
    if (event->code == KEY_H) break;
    EXPECT_NE(event->code, KEY_A) << "a bound key's repeat reached the desktop";
  }
}

// A program stopped (SIGSTOP, a debugger) while it captures: the keyboard
// types on the desktop again soon, and the program gets its keys back once
// it reads again.
TEST_F(VmKeydTest, AStoppedHolderWhileCapturingLeavesTheKeyboardWorking) {
  StartProgram();
  ASSERT_TRUE(program_->Send("capture"));
  ASSERT_TRUE(program_->WaitLine("capture"));
  ASSERT_EQ(::kill(program_->Pid(), SIGSTOP), 0);
  const auto stopped = Clock::now();
  std::optional<input_event> reached;
  while (!reached) {
    ASSERT_LT(Clock::now() - stopped, 30s) << "the keyboard stayed dead";
    Tap(kG);
    reached = desktop_->NextKey(200ms);
  }
  std::printf("keyboard working %.0f ms after the holder stopped\n",
              std::chrono::duration<double, std::milli>(Clock::now() - stopped).count());
  EXPECT_EQ(reached->code, KEY_G);
  ASSERT_EQ(::kill(program_->Pid(), SIGCONT), 0);
  desktop_->Drain();
  // Reading again, the program's bound key plays its macro once more.
  std::optional<input_event> played;
  while (!played) {
    ASSERT_LT(Clock::now() - stopped, 30s) << "the program never got its keys back";
    ASSERT_TRUE(program_->Send("reset"));
    ASSERT_TRUE(program_->WaitLine("reset"));
    Tap(kA);
    played = typed_->NextKey(500ms);
  }
  EXPECT_EQ(played->code, KEY_B);
}

// The panic chord, whatever a program does: Backspace, Escape and Enter held
// for a second let the keyboard go; a program that connects takes it again.
TEST_F(VmKeydTest, ThePanicChordLetsTheKeyboardGo) {
  const auto start = Clock::now();
  ASSERT_TRUE(keyboard_->Keys({0x2A, 0x29, 0x28}));
  while (!CloneNodes().empty()) {
    ASSERT_LT(Clock::now() - start, 20s) << "the service never let the keyboard go";
    std::this_thread::sleep_for(20ms);
  }
  std::printf("keyboard free %.0f ms after the chord\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  EvdevReader own(KeyboardNodes(keyboard_->Tag()));
  ASSERT_TRUE(keyboard_->Keys({}));
  Tap(kG);
  std::optional<input_event> event;
  do {
    event = own.NextKey();
    ASSERT_TRUE(event) << "the keyboard's own node carries no keys";
  } while (event->code != KEY_G);
  EXPECT_EQ(event->value, 1);
  // A program taking the filter makes the service filter again.
  StartProgram();
  const std::size_t nodes = KeyboardNodes(keyboard_->Tag()).size();
  while (CloneNodes().size() != nodes) {
    ASSERT_LT(Clock::now() - start, 30s) << "the service did not take the keyboard again";
    std::this_thread::sleep_for(20ms);
  }
  service_->Stop();
  EXPECT_NE(service_->Log().find("panic chord"), std::string::npos) << service_->Log();
}

TEST_F(VmKeydTest, ABoundKeyPlaysItsMacroWithItsDelaysAndOthersPass) {
  StartProgram();
  Tap(kA);
  std::vector<input_event> macro(4);
  ASSERT_TRUE(NextIs(*typed_, {KEY_B, 1}, &macro[0]));
  ASSERT_TRUE(NextIs(*typed_, {KEY_B, 0}, &macro[1]));
  ASSERT_TRUE(NextIs(*typed_, {KEY_C, 1}, &macro[2]));
  ASSERT_TRUE(NextIs(*typed_, {KEY_C, 0}, &macro[3]));
  for (std::size_t i = 1; i < macro.size(); ++i) {
    const auto gap = EvdevReader::When(macro[i]) - EvdevReader::When(macro[i - 1]);
    const double ms = std::chrono::duration<double, std::milli>(gap).count();
    // A figure, not a pass mark: each gap is the engine's pause plus the
    // difference of two trips through the kernel and the service.
    std::printf("macro delay 30 ms: measured %.2f ms (error %+.2f ms)\n", ms, ms - 30.0);
  }
  // An unbound key after it: the first thing the desktop gets, so A did not.
  Tap(kG);
  EXPECT_TRUE(NextIs(*desktop_, {KEY_G, 1}));
  EXPECT_TRUE(NextIs(*desktop_, {KEY_G, 0}));
}

// The program holding the filter hears a key that is neither bound nor
// captured only as "some key changed"; it hears the bound key, and every
// key while it captures, by name.
TEST_F(VmKeydTest, TheProgramCannotReadUnboundKeysUnlessItCaptures) {
  StartProgram();
  ASSERT_TRUE(program_->Send("listen"));
  ASSERT_TRUE(program_->WaitLine("listen"));
  const auto heard = [&] { return program_->NextLine(10s).value_or("(nothing)"); };
  Tap(kG);
  EXPECT_EQ(heard(), "heard 0:ffff:1");
  EXPECT_EQ(heard(), "heard 0:ffff:0");
  Tap(kA);
  EXPECT_EQ(heard(), "heard 7:4:1");
  EXPECT_EQ(heard(), "heard 7:4:0");
  EXPECT_TRUE(NextIs(*desktop_, {KEY_G, 1})) << "the unbound key did not reach the desktop";
  EXPECT_TRUE(NextIs(*desktop_, {KEY_G, 0}));
  ASSERT_TRUE(program_->Send("capture"));
  ASSERT_TRUE(program_->WaitLine("capture"));
  Tap(kH);
  EXPECT_EQ(heard(), "heard 7:b:1");
  EXPECT_EQ(heard(), "heard 7:b:0");
}

TEST_F(VmKeydTest, AfterACaptureRequestNothingReachesTheDesktopUntilTheReset) {
  StartProgram();
  ASSERT_TRUE(program_->Send("capture"));
  ASSERT_TRUE(program_->WaitLine("capture"));
  Tap(kG);
  Tap(kA);  // bound: captured, not played
  ASSERT_TRUE(program_->Send("reset"));
  ASSERT_TRUE(program_->WaitLine("reset"));
  Tap(kH);
  EXPECT_TRUE(NextIs(*desktop_, {KEY_H, 1})) << "a captured key reached the desktop";
  EXPECT_TRUE(NextIs(*desktop_, {KEY_H, 0}));
}

TEST_F(VmKeydTest, KillingTheProgramMidMacroLeavesNoKeyDownAndTheKeyTypesAgain) {
  StartProgram();
  Tap(kD);
  ASSERT_TRUE(NextIs(*typed_, {KEY_E, 1}));
  program_->Kill();
  // The service released what the program held down ...
  EXPECT_TRUE(NextIs(*typed_, {KEY_E, 0}));
  // ... and captures nothing more: the bound key types itself.
  Tap(kD);
  EXPECT_TRUE(NextIs(*desktop_, {KEY_D, 1}));
  EXPECT_TRUE(NextIs(*desktop_, {KEY_D, 0}));
}

TEST_F(VmKeydTest, OnlyRootTheGroupAndTheSeatsUserMayConnect) {
  const group* kbconfig = ::getgrnam("kbconfig");
  ASSERT_NE(kbconfig, nullptr) << "the guest has no kbconfig group";
  // Without logind in the guest no session is active: a stranger is refused.
  EXPECT_EQ(OpenFilterAs(1000, 1000, {}), EACCES);
  EXPECT_EQ(OpenFilterAs(1000, 1000, {1000, 1234}), EACCES);
  // A member of the group, by a supplementary group only.
  EXPECT_EQ(OpenFilterAs(1001, 1001, {1001, kbconfig->gr_gid}), 0);
  // While a program holds the filter, no other may.
  StartProgram();
  EXPECT_EQ(OpenFilterAs(0, 0, {0}), EBUSY);
  service_->Stop();
  EXPECT_NE(service_->Log().find("refused a connection from uid 1000"), std::string::npos) << service_->Log();
}

TEST_F(VmKeydTest, StoppingTheServiceReleasesItsKeysAndLetsTheGrabGo) {
  ASSERT_TRUE(keyboard_->Keys({kG}));  // unbound, held down on the desktop
  ASSERT_TRUE(NextIs(*desktop_, {KEY_G, 1}));
  ASSERT_TRUE(keyboard_->Keys({}));
  ASSERT_TRUE(NextIs(*desktop_, {KEY_G, 0}));
  ASSERT_TRUE(keyboard_->Keys({kH}));
  ASSERT_TRUE(NextIs(*desktop_, {KEY_H, 1}));
  EvdevReader own(KeyboardNodes(keyboard_->Tag()));
  // The service releases H on the clone before removing it; a reader cannot
  // be sure to see that (a removed device's events are not read), and the
  // desktop lets go of what a removed device held. What is checked: the
  // clones are gone and the keyboard's own nodes carry its keys again.
  service_->Stop();
  EXPECT_TRUE(CloneNodes().empty());
  ASSERT_TRUE(keyboard_->Keys({}));
  Tap(kG);
  // Ungrabbed: the keyboard's own nodes carry its keys again.
  EXPECT_TRUE(NextIs(own, {KEY_H, 0}));
  EXPECT_TRUE(NextIs(own, {KEY_G, 1}));
}

// A restarted service (a package upgrade restarts it under a running
// program) is found again by the program: its monitor connects again and
// tells the bound keys, its virtual keyboard writer finds the new device.
TEST_F(VmKeydTest, AfterTheServiceRestartsTheProgramsKeysPlayAgain) {
  StartProgram();
  service_->Stop();
  typed_.reset();
  desktop_.reset();
  StartService();
  const auto restarted = Clock::now();
  // Until the program is back, A reaches the desktop; the first A that
  // plays its macro shows that it is.
  std::optional<input_event> played;
  while (!played) {
    ASSERT_LT(Clock::now() - restarted, 30s) << "the program never came back";
    Tap(kA);
    played = typed_->NextKey(500ms);
  }
  std::printf("program back %.0f ms after the service was ready\n",
              std::chrono::duration<double, std::milli>(Clock::now() - restarted).count());
  EXPECT_EQ(played->code, KEY_B);
  EXPECT_EQ(played->value, 1);
  desktop_->Drain();
  Tap(kG);
  EXPECT_TRUE(NextIs(*desktop_, {KEY_G, 1}));
}

TEST_F(VmKeydTest, UnpluggedAndPluggedAgainTheKeyboardIsFilteredAgain) {
  StartProgram();
  const std::string tag = keyboard_->Tag();
  keyboard_.reset();
  std::string error;
  keyboard_ = VmKeyboard::Plug(tag + "b", &error);
  ASSERT_TRUE(keyboard_) << error;
  const std::size_t nodes = KeyboardNodes(keyboard_->Tag()).size();
  const auto deadline = Clock::now() + 20s;
  while (CloneNodes().size() != nodes) {
    ASSERT_LT(Clock::now(), deadline) << "the new keyboard got no clones";
    std::this_thread::sleep_for(5ms);
  }
  EvdevReader desktop(CloneNodes());
  Tap(kA);  // still bound: the program held on through the unplug
  EXPECT_TRUE(NextIs(*typed_, {KEY_B, 1}));
  Tap(kG);
  EXPECT_TRUE(NextIs(desktop, {KEY_G, 1}));
}


// --- Hostile cases, as a local user who wants to lock the keyboard up or
// out would try them. After each the keyboard types normally.

// Connections to the service's socket, opened and left without a word.
std::vector<int> IdleConnections(std::size_t count) {
  const sockaddr_un address = *kb::keyd::UnixAddress(kKeydSocket);
  std::vector<int> fds;
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EAGAIN) {
      ::close(fd);
      continue;
    }
    fds.push_back(fd);
  }
  return fds;
}

TEST_F(VmKeydTest, AFloodOfIdleConnectionsLocksNobodyOut) {
  const group* kbconfig = ::getgrnam("kbconfig");
  ASSERT_NE(kbconfig, nullptr);
  const gid_t member_groups[] = {1001, kbconfig->gr_gid};
  // Each flood holds its connections while the test goes on: the children
  // wait on a pipe the test closes at its end.
  int hold[2], ready[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  std::vector<pid_t> flooders;
  for (const auto& [uid, groups] : {std::pair<uid_t, std::vector<gid_t>>{1000, {1000}},
                                    std::pair<uid_t, std::vector<gid_t>>{1001, {member_groups[0], member_groups[1]}}}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(hold[1]);
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups[0]) != 0 || ::setuid(uid) != 0)
        ::_exit(126);
      const std::vector<int> fds = IdleConnections(500);
      [[maybe_unused]] const ssize_t said = ::write(ready[1], "c", 1);
      char byte;
      [[maybe_unused]] const ssize_t got = ::read(hold[0], &byte, 1);
      ::_exit(fds.empty() ? 1 : 0);
    }
    flooders.push_back(child);
  }
  ::close(hold[0]);
  ::close(ready[1]);
  // Every flood has made its connections: what follows is their idle cost.
  char connected[2];
  ASSERT_EQ(::read(ready[0], connected, 1), 1);
  ASSERT_EQ(::read(ready[0], connected + 1, 1), 1);
  ::close(ready[0]);
  const auto cpu_before = CpuTime(service_->Pid());
  const auto wall_before = Clock::now();
  std::this_thread::sleep_for(3s);  // the window the figure is taken over
  const double share = (CpuTime(service_->Pid()) - cpu_before).count() /
                       std::chrono::duration<double>(Clock::now() - wall_before).count();
  std::printf("service CPU with 1000 idle hostile connections: %.2f %% of a core\n", 100.0 * share);
  // The program starts and its keys play; unassigned keys type.
  const auto start = Clock::now();
  StartProgram();
  Tap(kA);
  EXPECT_TRUE(NextIs(*typed_, {KEY_B, 1}));
  Tap(kG);
  EXPECT_TRUE(NextIs(*desktop_, {KEY_G, 1}));
  std::printf("working keyboard %.0f ms after the flood\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  ::close(hold[1]);
  for (pid_t child : flooders) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a flood could not connect at all";
  }
}

// Malformed messages by the thousand while nothing reads the service's log
// (the test reads its standard error only once it stopped): the keys go on.
TEST_F(VmKeydTest, AMalformedFloodWithAStalledLogReaderNeverStopsTheKeys) {
  const sockaddr_un address = *kb::keyd::UnixAddress(kKeydSocket);
  const std::uint8_t garbage[] = {3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
  for (int i = 0; i < 5000; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      ::send(fd, garbage, sizeof garbage, MSG_NOSIGNAL);
    }
    ::close(fd);
  }
  const auto start = Clock::now();
  Tap(kG);
  EXPECT_TRUE(NextIs(*desktop_, {KEY_G, 1}));
  EXPECT_TRUE(NextIs(*desktop_, {KEY_G, 0}));
  std::printf("working keyboard %.0f ms after the malformed flood\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  service_->Stop();
  EXPECT_LT(service_->Log().size(), 16384u) << "the flood filled the log";
}

TEST_F(VmKeydTest, ASecondInstanceRefusesAndTheFirstKeepsTheKeyboard) {
  KeydProcess second;
  const auto ended = second.WaitEnd(20s);
  ASSERT_TRUE(ended) << "the second instance kept running";
  EXPECT_NE(*ended, 0);
  EXPECT_NE(second.Log().find("another kbconfig-keyd"), std::string::npos) << second.Log();
  EXPECT_EQ(OpenFilterAs(0, 0, {0}), 0) << "the first no longer answers";
  Tap(kG);
  EXPECT_TRUE(NextIs(*desktop_, {KEY_G, 1}));
}

// A report written straight to the virtual keyboard's node (by root: no one
// else may open it) types nothing; only the socket's checked connections do.
TEST_F(VmKeydTest, TheVirtualKeyboardsNodeTypesNothing) {
  std::string node;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw")) {
    std::ifstream uevent(entry.path() / "device" / "uevent");
    for (std::string line; std::getline(uevent, line);) {
      if (line.find("HID_ID=0003:0000DEED:0000FEED") == 0) node = "/dev/" + entry.path().filename().string();
    }
  }
  ASSERT_FALSE(node.empty()) << "the virtual keyboard has no hidraw node";
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::uint8_t report[64] = {5, 1, 0, 0x10};  // key A down
  ASSERT_EQ(::write(fd, report, sizeof report), static_cast<ssize_t>(sizeof report));
  report[3] = 0;
  ASSERT_EQ(::write(fd, report, sizeof report), static_cast<ssize_t>(sizeof report));
  ::close(fd);
  // The program's own way still types: its first key is the first there.
  StartProgram();
  Tap(kA);
  EXPECT_TRUE(NextIs(*typed_, {KEY_B, 1})) << "a report written to the node was typed";
}

}  // namespace
}  // namespace kbvm
