/*
 * Runs single playback passes against a simulated virtual keyboard and checks the exact order of
 * reports and waits in one shared journal. ScriptedThread stands in for the worker thread. It
 * never sleeps, writes each wait into the journal and requests a stop after a set number of waits,
 * so endless modes end predictably. The fixture's observer turns each report the device receives
 * into a "keys ..." line that lists the usages held down. Each test builds a KeyRecord with
 * Record, runs it once with Pass, then compares the journal and the device state.
 */
#include "playback/playback_pass.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/sim/sim_virtual_keyboard.h"

namespace kb {
namespace {

using os::sim::SimHidSystem;
using os::sim::SimVirtualKeyboard;

// The worker as the pass sees it, without a thread: waits return at once
// and are journaled, and a stop is requested after a given number of waits.
class ScriptedThread final : public IEasyThread {
 public:
  // A negative stop_after_waits, the default, means a stop is never requested; zero requests one
  // before any wait.
  explicit ScriptedThread(std::vector<std::string>& journal, int stop_after_waits = -1)
      : journal_(journal), stop_after_(stop_after_waits) {}
  // Lock and Unlock only keep a depth count, which WaitStop checks, so a pass that waits while
  // holding the worker lock fails the test.
  void Lock() override { ++locks_; }
  void Unlock() override { --locks_; }
  void WaitStop(std::uint32_t ms) override {
    EXPECT_EQ(locks_, 0) << "waiting under the worker lock";
    journal_.push_back("wait " + std::to_string(ms));
    ++waits_;
  }
  // Checked against the waits made so far: with 5, the fifth WaitStop is the last one the pass
  // makes before it sees the stop.
  bool IsStopRequested() const override { return stop_after_ >= 0 && waits_ >= stop_after_; }

 private:
  std::vector<std::string>& journal_;
  int stop_after_;
  int waits_ = 0;
  int locks_ = 0;
};

class PlaybackPassTest : public ::testing::Test {
 protected:
  PlaybackPassTest() {
    SimVirtualKeyboard::PlugInto(system, device);
    keyboard.SetHandle(system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle);
    // A report whose byte 1 is 1 carries a 256-bit map of held usages in bytes 3 to 34, where bit
    // b of byte n is usage n*8+b. Usage 4 gives "keys 4" and 0xE1 gives "keys 225", and an empty
    // map gives plain "keys".
    device->SetObserver([this](const SimVirtualKeyboard::Report& r) {
      std::string keys = "keys";
      for (int byte = 0; byte < 32; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
          // Appended, not "literal" + string: GCC 12 warns falsely (-Wrestrict) at -O3.
          if ((r[3 + byte] >> bit) & 1) keys.append(" ").append(std::to_string(byte * 8 + bit));
        }
      }
      journal.push_back(r[1] == 1 ? keys : "report " + std::to_string(r[1]));
    });
  }
  // Each record is bound to 0x70010, a nonzero code, so tests can see the pass reset it to 0.
  static KeyRecord Record(std::int32_t play, std::int32_t repeat, std::vector<MacroEvent> items) {
    KeyRecord r;
    r.code = 0x70010;
    r.play = play;
    r.repeat = repeat;
    r.items = std::move(items);
    return r;
  }
  // A fresh ScriptedThread per call, so each Pass counts its waits from zero while all passes
  // share the fixture's journal.
  int Pass(KeyRecord& record, int stop_after_waits = -1) {
    ScriptedThread thread(journal, stop_after_waits);
    return PlaybackPass(thread, record, keyboard);
  }

  SimHidSystem system;
  std::shared_ptr<SimVirtualKeyboard> device = std::make_shared<SimVirtualKeyboard>();
  VHidev keyboard;
  std::vector<std::string> journal;
};

using Journal = std::vector<std::string>;

TEST_F(PlaybackPassTest, MacroRepeatedTwiceTypesAWithItsDelays) {
  // Events are {code, down flag, delay in ms, name}: A goes down, then up, with 10 ms after each.
  // Repeat 2 plays the pair twice, and one empty report follows the last wait.
  KeyRecord record = Record(8, 2, {{0x70004, 1, 10, "A"}, {0x70004, 0, 10, "A"}});
  EXPECT_EQ(Pass(record), 0);
  EXPECT_EQ(journal, (Journal{"keys 4", "wait 10", "keys", "wait 10", "keys 4", "wait 10", "keys", "wait 10",
                              "keys"}));
  EXPECT_EQ(record.code, 0u);
  EXPECT_TRUE(device->NothingDown());
}

TEST_F(PlaybackPassTest, ZeroDelayWaitsOneMillisecondAndEveryPagePlaysAsKeyboard) {
  // Page 0x0C usage 0xE9 still goes out in the keyboard map as usage 233. The zero delay after the
  // press becomes a 1 ms wait, while the 3 ms delay stays.
  KeyRecord record = Record(2, 1, {{0xC00E9, 1, 0, ""}, {0xC00E9, 0, 3, ""}});
  Pass(record);
  EXPECT_EQ(journal, (Journal{"keys 233", "wait 1", "keys", "wait 3", "keys"}));
}

TEST_F(PlaybackPassTest, NothingToPlayWaitsForTheStop) {
  // Repeat 0 and code 0 each make the pass send no report and wait with kWaitForever.
  KeyRecord repeat0 = Record(8, 0, {{0x70004, 1, 10, ""}});
  Pass(repeat0);
  KeyRecord none = Record(8, 3, {{0x70004, 1, 10, ""}});
  none.code = 0;
  Pass(none);
  const std::string forever = "wait " + std::to_string(IEasyThread::kWaitForever);
  EXPECT_EQ(journal, (Journal{forever, forever}));
}

TEST_F(PlaybackPassTest, EndlessModesPlayUntilStoppedThenReleaseWhatTheyPressed) {
  // Modes 3 to 6 are endless even with repeat 1. Mode 2 becomes endless with a negative repeat,
  // though it played once with repeat 1 in the zero-delay test.
  for (std::int32_t play : {3, 4, 5, 6, 2}) {
    journal.clear();
    // A and shift go down and stay down within the pass; the stop comes
    // in the middle of the third pass.
    KeyRecord record = Record(play, play == 2 ? -5 : 1, {{0x70004, 1, 4, ""}, {0x700E1, 1, 4, ""}});
    // Five waits: two in each of the first two passes and one in the third, after its A press. A,
    // already down, still yields a report each time it is pressed again. At the stop, the keys go
    // up one at a time in the order they were pressed.
    Pass(record, /*stop_after_waits=*/5);
    EXPECT_EQ(journal, (Journal{"keys 4", "wait 4", "keys 4 225", "wait 4", "keys 4 225", "wait 4",
                                "keys 4 225", "wait 4", "keys 4 225", "wait 4", "keys 225", "keys"}))
        << "play mode " << play;
    EXPECT_TRUE(device->NothingDown());
  }
}

TEST_F(PlaybackPassTest, EndlessRecordWithoutEventsWaitsBetweenPasses) {
  // An endless record without events still waits 1 ms per pass; with a stop after 3 waits, three
  // passes run.
  KeyRecord record = Record(4, 1, {});
  Pass(record, 3);
  EXPECT_EQ(journal, (Journal{"wait 1", "wait 1", "wait 1"}));
  // The finite record adds nothing to the journal: no wait and no closing report.
  KeyRecord finite = Record(8, 1000, {});
  Pass(finite, 3);
  EXPECT_EQ(journal.size(), 3u) << "a finite record without events ends at once";
}


// The virtual keyboard's first handle, which the service drops after a
// number of writes (its user left the seat, or it restarted).
class DroppedHandle final : public os::HidHandle {
 public:
  // writes is how many WriteOutput calls get through. left_ drops on every call, so with 1 the
  // first write reaches the device and each later one fails without reaching it.
  DroppedHandle(std::unique_ptr<os::HidHandle> inner, int writes) : inner_(std::move(inner)), left_(writes) {}
  std::uintptr_t NativeValue() const override { return inner_->NativeValue(); }
  std::optional<os::HidAttributes> Attributes() override { return inner_->Attributes(); }
  std::optional<os::HidCaps> Caps() override { return inner_->Caps(); }
  // These queries are answered as absent or failed without asking the wrapped handle.
  std::optional<std::u16string> SerialNumber() override { return std::nullopt; }
  std::optional<std::u16string> Manufacturer() override { return std::nullopt; }
  std::optional<std::u16string> Product() override { return std::nullopt; }
  bool SetFeature(std::span<const std::uint8_t>) override { return false; }
  bool GetFeature(std::span<std::uint8_t>) override { return false; }
  bool WriteOutput(std::span<const std::uint8_t> report) override {
    return left_-- > 0 && inner_->WriteOutput(report);
  }

 private:
  std::unique_ptr<os::HidHandle> inner_;
  int left_;
};

TEST_F(PlaybackPassTest, ALostVirtualKeyboardEndsThePassAndItsKeysGoUpOnTheNextOne) {
  // Only one write gets through: the A press reaches the device and the A release is refused.
  keyboard.SetHandle(std::make_unique<DroppedHandle>(
      system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle, 1));
  // The empty reports after the refused release can only reach the device through a handle this
  // callback returns.
  keyboard.SetReopen(
      [this] { return system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle; });
  KeyRecord record = Record(8, 3, {{0x70004, 1, 10, "A"}, {0x70004, 0, 10, "A"}});
  // Returns 0 although a write failed; the missing second "wait 10" shows the pass stops right
  // after the refused release.
  EXPECT_EQ(Pass(record), 0);
  // A down, then its release finds the device gone: the release goes out on
  // the device found again, and the two passes left never play.
  EXPECT_EQ(journal, (Journal{"keys 4", "wait 10", "keys", "keys"}));
  // A pass cut short by a lost device still clears the code and leaves nothing held.
  EXPECT_EQ(record.code, 0u);
  EXPECT_TRUE(device->NothingDown());
}

}  // namespace
}  // namespace kb
