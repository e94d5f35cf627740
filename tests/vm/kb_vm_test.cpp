// The real Linux HID layer against a keyboard made through uhid, run in a
// virtual machine by scripts/vm-test.sh: enumeration and selection, caps
// and strings, the commands of kbctl byte for byte against the simulated
// runs, the gate against a second process, unplug and replug, bad devices.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "device/device_platform.h"
#include "device/hid_device.h"
#include "device/keyboard_protocol.h"
#include "platform/os/linux/flock_gate.h"
#include "platform/os/linux/udev_device_changes.h"
#include "platform/os/platform_hid.h"
#include "uhid_device.h"
#include "vm_keyboard.h"

namespace kbvm {
namespace {

constexpr kb::device::HidInterfaceFilter kKeyboard{0x258A, 0x0049, 1, 2};
constexpr std::string_view kClassSuffix = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Returns the variable's value whenever it is set, even when that value is empty; only an unset
// variable gives the fallback.
std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// KBVM_KBCTL and KBVM_DATA let the VM script point the tests at another kbctl binary or data
// folder without rebuilding.
std::string Kbctl() { return Env("KBVM_KBCTL", "/kb/kbctl"); }
std::string DataDir() { return Env("KBVM_DATA", "/kb/data"); }

// Builds a path in the form the platform layer enumerates, for example
// PathOf("vid_258a&pid_0049&mi_01&col02", "N") gives \\?\hid#vid_258a&pid_0049&mi_01&col02#N
// followed by kClassSuffix, so expected paths can be compared with enumerated ones as plain
// strings.
std::string PathOf(const std::string& ids, const std::string& node) {
  return "\\\\?\\hid#" + ids + "#" + node + std::string(kClassSuffix);
}

// A failed enumeration gives an empty list, so the Contains checks fail instead of the test
// dereferencing an empty result.
std::vector<std::string> Paths() {
  std::vector<std::string> paths;
  auto entries = kb::os::PlatformHidSystem().EnumerateInterfaces();
  if (entries) {
    for (const auto& entry : *entries) paths.push_back(entry.path);
  }
  return paths;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Bytes past those given stay zero, so Report({7}) is 7 followed by seven zeros.
std::array<std::uint8_t, 8> Report(std::initializer_list<std::uint8_t> bytes) {
  std::array<std::uint8_t, 8> report{};
  std::copy(bytes.begin(), bytes.end(), report.begin());
  return report;
}

// Every test plugs a fresh keyboard and a mouse, so the search always has to pick the keyboard out
// from among other HID devices.
class VmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter gives each test's devices a tag that is new within the run; the replug tests
    // append "b" to it to get a second new one.
    static int count = 0;
    tag_ = std::to_string(++count);
    std::string error;
    keyboard_ = VmKeyboard::Plug(tag_, &error);
    ASSERT_TRUE(keyboard_) << error;
    mouse_ = PlugMouse(tag_, &error);
    ASSERT_TRUE(mouse_) << error;
  }

  // Platform services with diagnostics discarded, so the search and open paths run as in the
  // product but without log output.
  kb::device::DeviceServices Services() {
    auto services = kb::device::PlatformDeviceServices();
    services.log = kb::device::NullDiagnostics();
    return services;
  }

  // EXPECT rather than ASSERT, so the helper can return a null handle; the failure message names
  // the path and the error, and the caller's ASSERT_TRUE then ends the test.
  std::unique_ptr<kb::os::HidHandle> OpenPath(const std::string& path) {
    auto opened = kb::os::PlatformHidSystem().Open(path, kb::os::HidOpenMode::kOverlapped);
    EXPECT_TRUE(opened.handle) << path << " error " << opened.error;
    return std::move(opened.handle);
  }

  // The vendor collection that FindHidInterface is expected to select with kKeyboard (usage page
  // FF00, usage 01).
  std::string ControlPath() {
    return PathOf("vid_258a&pid_0049&mi_01&col02", keyboard_->ControlNode());
  }

  std::string tag_;
  std::unique_ptr<VmKeyboard> keyboard_;
  std::unique_ptr<UhidDevice> mouse_;
};

TEST_F(VmTest, SearchFindsTheKeyboardAmongTheOthers) {
  const auto paths = Paths();
  const std::string control = keyboard_->ControlNode();
  // One path per top-level collection; the boot interface and the mouse
  // have one collection each, so no "&col".
  EXPECT_TRUE(Contains(paths, PathOf("vid_258a&pid_0049&mi_01&col01", control)));
  EXPECT_TRUE(Contains(paths, PathOf("vid_258a&pid_0049&mi_01&col02", control)));
  EXPECT_TRUE(Contains(paths, PathOf("vid_258a&pid_0049&mi_01&col03", control)));
  EXPECT_TRUE(Contains(paths, PathOf("vid_046d&pid_c077&mi_00", mouse_->Node())));
  // No col04 path exists, which pins the keyboard's second interface at exactly three collections.
  EXPECT_FALSE(Contains(paths, PathOf("vid_258a&pid_0049&mi_01&col04", control)));

  auto info = kb::device::FindHidInterface(Services(), kKeyboard);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, ControlPath());
  EXPECT_EQ(info->vendor_id, 0x258A);
  EXPECT_EQ(info->product_id, 0x0049);
  EXPECT_EQ(info->usage_page, 0xFF00);
  EXPECT_EQ(info->usage, 0x01);
  EXPECT_EQ(info->product, u"KB VM Keyboard");
  EXPECT_EQ(info->serial_number, u"KBVM0001");
  // A device made from user space names no maker.
  EXPECT_EQ(info->manufacturer, std::nullopt);
}

TEST_F(VmTest, EveryCollectionHasItsOwnCaps) {
  struct Expected {
    std::string path;
    std::uint16_t page, usage;
  };
  const std::vector<Expected> table{
      {PathOf("vid_258a&pid_0049&mi_00", keyboard_->BootNode()), 0x01, 0x06},
      {PathOf("vid_258a&pid_0049&mi_01&col01", keyboard_->ControlNode()), 0x0C, 0x01},
      {ControlPath(), 0xFF00, 0x01},
      {PathOf("vid_258a&pid_0049&mi_01&col03", keyboard_->ControlNode()), 0x01, 0x80},
      {PathOf("vid_046d&pid_c077&mi_00", mouse_->Node()), 0x01, 0x02}};
  // Each collection is opened on its own path and must report its own page and usage, even where
  // several collections share one node.
  for (const Expected& e : table) {
    auto handle = OpenPath(e.path);
    ASSERT_TRUE(handle);
    auto caps = handle->Caps();
    ASSERT_TRUE(caps) << e.path;
    EXPECT_EQ(caps->status, kb::os::kHidCapsSuccess);
    EXPECT_EQ(caps->usage_page, e.page) << e.path;
    EXPECT_EQ(caps->usage, e.usage) << e.path;
    auto attributes = handle->Attributes();
    ASSERT_TRUE(attributes);
    // Only the mouse row (page 0x01, usage 0x02) belongs to vendor 0x046D; every keyboard
    // collection reports 0x258A.
    EXPECT_EQ(attributes->vendor_id, e.page == 0x01 && e.usage == 0x02 ? 0x046D : 0x258A);
  }
}

TEST_F(VmTest, EngineSelectsAProfileAndReadsItsTables) {
  kb::device::HidDevice device(Services());
  ASSERT_TRUE(device.Open(kKeyboard));
  kb::device::KeyboardProtocol protocol(device);
  kb::device::KeyboardModel model;
  // Profile index 1 is requested; afterwards the simulator must report profile 1 as current and
  // the model must hold that profile's two tables.
  model.profile_index = 1;
  std::vector<std::uint32_t> marked;
  // Only keys reported as on are collected; the test needs just one, so the callback is shown to
  // be used.
  protocol.SelectProfileAndReadTables(model, [&](std::uint32_t key, bool on) {
    if (on) marked.push_back(key);
  });
  EXPECT_EQ(keyboard_->Sim().CurrentProfile(), 1);
  const auto tables = keyboard_->Sim().KeyTables(1);
  EXPECT_EQ(model.key_tables.first, tables.first);
  EXPECT_EQ(model.key_tables.second, tables.second);
  EXPECT_FALSE(marked.empty());
}

// Keeps only the "set " and "get " lines of the simulated run's wire list and drops every other
// entry, so the comparison covers transfers only.
std::vector<std::string> TransferLines(const nlohmann::json& wire) {
  std::vector<std::string> lines;
  for (const auto& line : wire) {
    const std::string text = line.get<std::string>();
    if (text.starts_with("set ") || text.starts_with("get ")) lines.push_back(text);
  }
  return lines;
}

// Every device command of kbctl, against the keyboard through the real
// layer and against the simulated keyboard: the same bytes either way.
TEST_F(VmTest, KbctlCommandsSendTheSimulatedBytes) {
  std::vector<std::vector<std::string>> commands{{"devices"}, {"profile", "2"}, {"key-tables"}};
  // Modes 0 to 9: mode 8 takes --areas, while every other mode varies speed as mode % 4 and colour
  // as mode % 8; mode 5, for example, gets speed 1 and colour 5.
  for (int mode = 0; mode <= 9; ++mode) {
    std::vector<std::string> command{"lighting", std::to_string(mode), "--brightness", "2"};
    if (mode == 8) {
      command.insert(command.end(), {"--areas", "1,2,3,4,5,15"});
    } else {
      command.insert(command.end(), {"--speed", std::to_string(mode % 4), "--colour",
                                     std::to_string(mode % 8), "--direction", "2"});
    }
    commands.push_back(command);
  }
  commands.push_back({"--yes", "factory-reset"});

  for (const auto& command : commands) {
    // Restoring defaults and emptying the wire first keeps one command's device state and bytes
    // out of the next command's comparison.
    keyboard_->Sim().RestoreDefaults();
    keyboard_->TakeWire();
    std::vector<std::string> real{Kbctl(), "--dir", DataDir(), "--json"};
    real.insert(real.end(), command.begin(), command.end());
    const Outcome got = kbvm::Run(real);
    ASSERT_EQ(got.code, 0) << command[0] << ": " << got.err;
    const std::vector<std::string> real_wire = keyboard_->TakeWire();

    std::vector<std::string> simulated{Kbctl(), "--dir", DataDir(), "--json", "--simulated"};
    simulated.insert(simulated.end(), command.begin(), command.end());
    const Outcome expected = kbvm::Run(simulated);
    ASSERT_EQ(expected.code, 0) << command[0] << ": " << expected.err;
    // Parsed with exceptions off: bad JSON yields a discarded value, which the assert reports
    // together with the raw output.
    const auto json = nlohmann::json::parse(expected.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << expected.out;
    // A missing "wire" key counts as an empty array, which then fails against any bytes the real
    // run sent.
    EXPECT_EQ(real_wire, TransferLines(json.value("wire", nlohmann::json::array())))
        << command[0] << (command.size() > 1 ? " " + command[1] : "");
    // Only "devices" may send nothing; every other command must send something, so two empty lists
    // cannot pass the comparison by accident.
    if (command[0] != "devices") {
      EXPECT_FALSE(real_wire.empty()) << command[0];
    }
  }
}

// The kbctl devices output marks the keyboard's vendor collection.
TEST_F(VmTest, KbctlDevicesMarksTheKeyboard) {
  const Outcome got = kbvm::Run({Kbctl(), "--dir", DataDir(), "devices"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_NE(got.out.find("* "), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("selected: " + ControlPath()), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("usage page ff00 usage 01, product \"KB VM Keyboard\""), std::string::npos)
      << got.out;
}

// A user without access to the node hears which node and why.
TEST_F(VmTest, KbctlDevicesSaysWhenPermissionIsRefused) {
  // Runs kbctl with 1000 as the third argument, a user who has no access to the control node.
  const Outcome got = kbvm::Run({Kbctl(), "--dir", DataDir(), "devices"}, "", 1000);
  EXPECT_EQ(got.code, 1) << got.out;
  EXPECT_NE(got.err.find("permission to open /dev/" + keyboard_->ControlNode() + " was refused"),
            std::string::npos)
      << got.err;
  // The refusal must be reported as a permission problem; a "not found" message would point the
  // user at the wrong cause.
  EXPECT_EQ(got.err.find("not found"), std::string::npos) << got.err;
}

// The col01 handle must refuse report 7 as a feature and report 8 as an output, and neither
// attempt may reach the device.
TEST_F(VmTest, CollectionsKeepToTheirOwnReports) {
  auto consumer = OpenPath(PathOf("vid_258a&pid_0049&mi_01&col01", keyboard_->ControlNode()));
  ASSERT_TRUE(consumer);
  auto report = Report({7, 0xFC, 2});
  EXPECT_FALSE(consumer->SetFeature(report));
  EXPECT_FALSE(consumer->GetFeature(report));
  EXPECT_FALSE(consumer->WriteOutput(Report({8, 1, 2, 3})));
  EXPECT_TRUE(keyboard_->TakeWire().empty());
  EXPECT_TRUE(keyboard_->Outputs().empty());
}

TEST_F(VmTest, OutputReportReachesTheDevice) {
  auto control = OpenPath(ControlPath());
  ASSERT_TRUE(control);
  const auto output = Report({8, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_TRUE(control->WriteOutput(output));
  // Report 7 is a feature report, not an output one.
  EXPECT_FALSE(control->WriteOutput(Report({7, 0xFC, 2})));
  // Only one output is awaited, because the second write was refused and never reached the device.
  const auto outputs = keyboard_->WaitForOutputs(1);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0], std::vector<std::uint8_t>(output.begin(), output.end()));
}

// True once the kernel lists a process blocked on a lock of `file`.
bool SomeoneWaitsOn(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

TEST_F(VmTest, GateHoldsBackASecondProcess) {
  auto folder = kb::os::linux_hid::GateFolder();
  ASSERT_TRUE(folder);
  const auto file = kb::os::linux_hid::GateLockFile(*folder, "HidDevice");
  // Held as another process would hold it; closing the file releases it,
  // also when the test stops early.
  struct HeldGate {
    int fd;
    ~HeldGate() { Release(); }
    void Release() {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  } held{::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
  ASSERT_GE(held.fd, 0);
  // The exclusive lock is taken before kbctl starts, so kbctl is bound to find the gate already
  // held.
  ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);

  ChildProcess kbctl({Kbctl(), "--dir", DataDir(), "profile", "3"});
  // Spins until the kernel lists kbctl as a waiter; if kbctl exits first, it did not wait for the
  // gate.
  while (!SomeoneWaitsOn(file)) {
    ASSERT_FALSE(kbctl.Exited()) << "kbctl ended without waiting for the gate";
    std::this_thread::yield();
  }
  // Nothing may reach the device while the gate is held.
  EXPECT_TRUE(keyboard_->TakeWire().empty());
  held.Release();
  const Outcome got = kbctl.Wait();
  EXPECT_EQ(got.code, 0) << got.err;
  const auto wire = keyboard_->TakeWire();
  ASSERT_FALSE(wire.empty());
  // After the release, the command's first transfer selects the profile, and "profile 3" shows as
  // CurrentProfile 2 in the simulator.
  EXPECT_EQ(wire.front(), "set 07 FC 03 00 00 00 00 00");
  EXPECT_EQ(keyboard_->Sim().CurrentProfile(), 2);
}

// What the device-change callback saw: whether the keyboard was there.
class Sightings {
 public:
  // The lock guards seen_ and the condition, and notify_all wakes every waiter to rescan.
  void Add(bool present) {
    std::lock_guard lock(mutex_);
    seen_.push_back(present);
    changed_.notify_all();
  }
  // Waits for a callback, after `from` earlier ones, that saw `present`.
  std::size_t WaitFor(bool present, std::size_t from) {
    std::unique_lock lock(mutex_);
    std::size_t at = from;
    changed_.wait(lock, [&] {
      for (; at < seen_.size(); ++at) {
        if (seen_[at] == present) return true;
      }
      return false;
    });
    return at + 1;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> seen_;
};

TEST_F(VmTest, UnplugAndReplugAreSeen) {
  kb::os::UdevDeviceChanges changes;
  ASSERT_TRUE(changes.Running());
  Sightings sightings;
  // On each device change the callback runs the search again and records only whether the keyboard
  // was found.
  auto subscription = changes.Subscribe([&] {
    sightings.Add(kb::device::FindHidInterface(Services(), kKeyboard).has_value());
  });
  ASSERT_TRUE(subscription);

  kb::device::HidDevice device(Services());
  ASSERT_TRUE(device.Open(kKeyboard));
  // Dropping the keyboard unplugs it; the wait returns once a callback has seen it gone.
  keyboard_.reset();
  std::size_t seen = sightings.WaitFor(false, 0);
  // The held handle is stale: transfers fail, nothing breaks.
  auto report = Report({7});
  EXPECT_FALSE(device.Handle()->GetFeature(report));
  // Opening again fails while no matching device exists.
  EXPECT_FALSE(device.Open(kKeyboard));

  std::string error;
  keyboard_ = VmKeyboard::Plug(tag_ + "b", &error);
  ASSERT_TRUE(keyboard_) << error;
  // Waits only for a sighting after the unplug one, so an early "present" cannot satisfy it.
  sightings.WaitFor(true, seen);
  ASSERT_TRUE(device.Open(kKeyboard));
  kb::device::KeyboardProtocol protocol(device);
  EXPECT_TRUE(protocol.SelectProfile(2));
  EXPECT_EQ(keyboard_->Sim().CurrentProfile(), 2);
}

TEST_F(VmTest, NodeGoneBetweenEnumerationAndOpen) {
  const std::string path = ControlPath();
  ASSERT_TRUE(Contains(Paths(), path));
  keyboard_.reset();
  // The node disappeared after enumeration, so Open must return no handle and report ENOENT as its
  // error.
  auto opened = kb::os::PlatformHidSystem().Open(path, kb::os::HidOpenMode::kOverlapped);
  EXPECT_EQ(opened.handle, nullptr);
  EXPECT_EQ(opened.error, static_cast<std::uint32_t>(ENOENT));
}

TEST_F(VmTest, ShortFeatureAnswerLeavesTheRestZero) {
  auto control = OpenPath(ControlPath());
  ASSERT_TRUE(control);
  ASSERT_TRUE(control->SetFeature(Report({7, 0xFB, 0x01})));
  // From here the device answers with only 4 bytes; the buffer is prefilled with 0xEE so leftover
  // bytes would show.
  keyboard_->SetReplyBytes(4);
  auto report = Report({7, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  ASSERT_TRUE(control->GetFeature(report));
  const auto first = keyboard_->Sim().KeyTables(0).first;
  // The 4 answered bytes (7, 0, and the first two table bytes of profile 0) come through, and the
  // rest of the 8 bytes read back as zero.
  EXPECT_EQ(report, Report({7, 0x00, first[0], first[1], 0, 0, 0, 0}));
}

TEST_F(VmTest, DeviceThatNeverAnswersFailsTheTransfer) {
  auto control = OpenPath(ControlPath());
  ASSERT_TRUE(control);
  // While silent, the kernel's own timeout fails the request; after SetSilent(false) the same
  // handle works again.
  keyboard_->SetSilent(true);
  // The kernel gives up on the device after its own time limit.
  auto report = Report({7});
  EXPECT_FALSE(control->GetFeature(report));
  keyboard_->SetSilent(false);
  EXPECT_TRUE(control->GetFeature(report));
}

// Each parameter pairs the raw product string given to the device with the product name the search
// is expected to return.
class VmStrings : public ::testing::TestWithParam<std::pair<std::string, std::optional<std::u16string>>> {};

TEST_P(VmStrings, ProductNameComesThroughOrNotAtAll) {
  std::string error;
  // Every instance reuses the tag "strings"; each keyboard is unplugged when its test ends.
  auto keyboard = VmKeyboard::Plug("strings", &error, GetParam().first);
  ASSERT_TRUE(keyboard) << error;
  auto services = kb::device::PlatformDeviceServices();
  services.log = kb::device::NullDiagnostics();
  auto info = kb::device::FindHidInterface(services, kKeyboard);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->product, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VmStrings,
    ::testing::Values(std::pair{std::string("Клавиатура 键盘"), std::optional<std::u16string>(u"Клавиатура 键盘")},
                      std::pair{std::string("Keys \xF0\x9F\x8E\xB9"), std::optional<std::u16string>(u"Keys \U0001F3B9")},
                      // Not UTF-8: no name rather than a wrong one.
                      std::pair{std::string("Bad \xC3\x28 name"), std::optional<std::u16string>()},
                      std::pair{std::string("Cut \xE4\xB8"), std::optional<std::u16string>()}));

// Appends `count` three-byte groups, each an empty top-level collection in the HID descriptor
// format; 1365 groups come to 4095 bytes.
std::vector<std::uint8_t> ManyCollections(std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), {0xA1, 0x00, 0xC0});
  return out;
}

// Devices with odd descriptors neither hide the keyboard nor stop the
// search: one the kernel refuses never shows, a huge one shows as many
// collections as a path can number.
TEST_F(VmTest, OddDescriptorsDoNotUpsetTheSearch) {
  // The boot keyboard descriptor with its last byte removed, which leaves it incomplete.
  auto truncated = BootKeyboardDescriptor();
  truncated.pop_back();
  std::string error;
  // The kernel takes the device but no driver binds it: no node within a
  // generous wait.
  auto refused = UhidDevice::Create({"Truncated", "kbvm-truncated/input0", "", 0x1234, 0x0001, 0, truncated}, {},
                                    &error, std::chrono::seconds(2));
  EXPECT_FALSE(refused);

  auto huge = UhidDevice::Create({"Huge", "kbvm-huge/input0", "", 0x1234, 0x0002, 0, ManyCollections(1365)},
                                 {}, &error);
  ASSERT_TRUE(huge) << error;
  std::size_t huge_paths = 0;
  for (const std::string& path : Paths()) {
    if (path.find("#" + huge->Node() + "#") != std::string::npos) ++huge_paths;
  }
  // Only 255 of the 1365 collections get paths, since colff (255) is the highest number a path
  // carries.
  EXPECT_EQ(huge_paths, 255u);
  auto handle = OpenPath(PathOf("vid_1234&pid_0002&mi_00&colff", huge->Node()));
  ASSERT_TRUE(handle);
  EXPECT_TRUE(handle->Caps());

  // Neither odd device may change which interface the keyboard search selects.
  auto info = kb::device::FindHidInterface(Services(), kKeyboard);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, ControlPath());
}

}  // namespace
}  // namespace kbvm
