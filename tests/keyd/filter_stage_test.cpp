// The filter stage's own rules beyond the shared request cases: who holds
// it, what its end resets, and its limits.
#include "contracts/filter_stage.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/filter_request_cases.h"

namespace kb::keyd {
namespace {

using Bytes = std::vector<std::uint8_t>;

const KeyChange kA{0x07, 0x04, true}, kAUp{0x07, 0x04, false};

// A wait-for-key-event request with no input and room for one KeyEventRecord as output; its id is
// what a later reply or Cancel must match.
Message Wait(std::uint32_t id) { return Request(id, IOCTL_WAIT_KEY_EVENT, {}, KeyEventRecord::kSize); }

// Connections 1 and 2 of program 100 both join, and connection 3 of program 200 is refused while
// 100 holds. Leave returns true only when the holder's last connection goes: leaving 1 gives false
// while 2 remains, and leaving 2 gives true, clears Holder and lets program 200 in.
TEST(FilterStage, OneProgramAtATimeThroughAnyNumberOfConnections) {
  FilterStage stage;
  EXPECT_TRUE(stage.Join(1, 100));
  EXPECT_TRUE(stage.Join(2, 100));
  EXPECT_FALSE(stage.Join(3, 200));
  EXPECT_EQ(stage.Holder(), 100u);
  EXPECT_FALSE(stage.Leave(3)) << "a refused connection is not the holder's";
  EXPECT_FALSE(stage.Leave(1));
  EXPECT_FALSE(stage.Join(3, 200));
  EXPECT_TRUE(stage.Leave(2));
  EXPECT_EQ(stage.Holder(), std::nullopt);
  EXPECT_TRUE(stage.Join(3, 200));
}

// The holder binds one key and starts a capture, so the press of kA is kept from the desktop (Key
// returns false) and queued. Leave must then clear all three: the capture, the table and the
// queue.
TEST(FilterStage, TheHoldersEndResetsEverythingItSet) {
  FilterStage stage;
  std::vector<OutgoingReply> out;
  ASSERT_TRUE(stage.Join(1, 100));
  stage.Handle(1, Request(1, IOCTL_SET_BOUND_KEYS, kb::testing::BoundTable({0x70004}), 0), out);
  stage.Handle(1, Request(2, IOCTL_CAPTURE_REQUEST, Bytes{0, 0, 0, 0}, 0), out);
  EXPECT_FALSE(stage.Key(kA, out));
  EXPECT_EQ(stage.QueuedEventCount(), 1u);
  ASSERT_TRUE(stage.Leave(1));
  EXPECT_FALSE(stage.Capturing());
  EXPECT_TRUE(stage.BoundKeys().empty());
  EXPECT_EQ(stage.QueuedEventCount(), 0u);
  // Its kept press is still kept at release: the desktop never saw it go down.
  EXPECT_FALSE(stage.Key(kAUp, out));
  // With no holder a new press goes to the desktop (true) and nothing is queued.
  EXPECT_TRUE(stage.Key(kA, out));
  EXPECT_EQ(stage.QueuedEventCount(), 0u) << "no program: nothing is kept for the next one";
}

// Each connection of the one program parks a wait. After connection 1 leaves, the next key
// completes only connection 2's wait (id 8), and nothing is answered for the waits connection 1
// left.
TEST(FilterStage, AClosedConnectionsWaitsAreNotServed) {
  FilterStage stage;
  std::vector<OutgoingReply> out;
  ASSERT_TRUE(stage.Join(1, 100));
  ASSERT_TRUE(stage.Join(2, 100));
  stage.Handle(1, Wait(7), out);
  stage.Handle(2, Wait(8), out);
  EXPECT_TRUE(out.empty());
  stage.Leave(1);
  stage.Key(kA, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].connection, 2u);
  EXPECT_EQ(out[0].message, Reply(8, ReplyStatus::kCompleted, Bytes{0xFF, 0xFF, 0x00, 1}));
}

// The first cancel answers the pending wait with kAborted. A second cancel of the same id and a
// cancel of an unknown id add no reply, and no wait stays pending.
TEST(FilterStage, CancelAnswersOnlyAWaitStillPending) {
  FilterStage stage;
  std::vector<OutgoingReply> out;
  ASSERT_TRUE(stage.Join(1, 100));
  stage.Handle(1, Wait(7), out);
  stage.Handle(1, Cancel(7), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].message, Reply(7, ReplyStatus::kAborted));
  stage.Handle(1, Cancel(7), out);  // answered already
  stage.Handle(1, Cancel(99), out);  // never seen
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(stage.PendingWaitCount(), 0u);
}

TEST(FilterStage, AConnectionCannotPileUpWaits) {
  FilterStage stage;
  std::vector<OutgoingReply> out;
  ASSERT_TRUE(stage.Join(1, 100));
  // Ids 1 to kMaxPendingWaitsPerConnection fill the limit, and none of them is answered yet.
  for (std::uint32_t id = 1; id <= FilterStage::kMaxPendingWaitsPerConnection; ++id) stage.Handle(1, Wait(id), out);
  EXPECT_TRUE(out.empty());
  // One wait over the limit is answered at once with kFailed instead of being kept.
  stage.Handle(1, Wait(1000), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].message, Reply(1000, ReplyStatus::kFailed));
}

TEST(FilterStage, AProgramThatStopsWaitingLosesTheOldestKeysOnly) {
  FilterStage stage;
  std::vector<OutgoingReply> out;
  ASSERT_TRUE(stage.Join(1, 100));
  // Every usage of the page bound, so that the events tell which keys made it.
  Bytes table;
  // Usages 0 to kMaxBoundKeys - 1 of one page, one entry each, make the largest table.
  for (unsigned usage = 0; usage < kMaxBoundKeys; ++usage) {
    const auto entry = BoundKeyEntry::FromKeyCode(MakeKeyCode(0x07, static_cast<std::uint16_t>(usage))).ToBytes();
    table.insert(table.end(), entry.begin(), entry.end());
  }
  stage.Handle(1, Request(2, IOCTL_SET_BOUND_KEYS, table, 0), out);
  out.clear();
  // kMaxQueuedEvents + 2 changes with usage i & 0xFF, pressed while bit 8 of i is clear. The queue
  // stays at its cap, so the two oldest (i = 0 and 1) are dropped and the first wait is served the
  // change made at i = 2.
  for (std::size_t i = 0; i < FilterStage::kMaxQueuedEvents + 2; ++i) {
    stage.Key({0x07, static_cast<std::uint16_t>(i & 0xFF), (i & 0x100) == 0}, out);
  }
  EXPECT_EQ(stage.QueuedEventCount(), FilterStage::kMaxQueuedEvents);
  stage.Handle(1, Wait(1), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].message, Reply(1, ReplyStatus::kCompleted, Bytes{0x02, 0, 0x07, 1}));
}

// A bound and an unbound key are down when KeyboardGone runs. The four waits get the two presses
// in order and then the two releases, each release named the way its press was.
TEST(FilterStage, KeysStillDownWhenTheKeyboardGoesAreReleasedNamedAsTheirPresses) {
  FilterStage stage;
  std::vector<OutgoingReply> out;
  ASSERT_TRUE(stage.Join(1, 100));
  stage.Handle(1, Request(1, IOCTL_SET_BOUND_KEYS, kb::testing::BoundTable({0x70004}), 0), out);
  stage.Key(kA, out);
  stage.Key({0x07, 0x05, true}, out);
  stage.KeyboardGone(out);
  out.clear();
  for (std::uint32_t id = 2; id < 6; ++id) stage.Handle(1, Wait(id), out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].message, Reply(2, ReplyStatus::kCompleted, Bytes{0x04, 0, 0x07, 1}));
  EXPECT_EQ(out[1].message, Reply(3, ReplyStatus::kCompleted, Bytes{0xFF, 0xFF, 0x00, 1}));
  EXPECT_EQ(out[2].message, Reply(4, ReplyStatus::kCompleted, Bytes{0x04, 0, 0x07, 0}));
  EXPECT_EQ(out[3].message, Reply(5, ReplyStatus::kCompleted, Bytes{0xFF, 0xFF, 0x00, 0}));
}

// Holder 1 bound kA and had its press. After the handover, holder 2 hears kA's release only
// unnamed, because 2 never bound that key.
TEST(FilterStage, TheNextHolderHearsNoNameOfAKeyTheLastOneHadBound) {
  FilterStage stage;
  std::vector<OutgoingReply> out;
  ASSERT_TRUE(stage.Join(1, 100));
  stage.Handle(1, Request(1, IOCTL_SET_BOUND_KEYS, kb::testing::BoundTable({0x70004}), 0), out);
  stage.Key(kA, out);
  ASSERT_TRUE(stage.Leave(1));
  ASSERT_TRUE(stage.Join(2, 200));
  stage.Key(kAUp, out);
  out.clear();
  stage.Handle(2, Wait(2), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].message, Reply(2, ReplyStatus::kCompleted, Bytes{0xFF, 0xFF, 0x00, 0}));
}

// With a capture on, a key of a wide page is still kept from the desktop, yet it is neither queued
// nor sent to a wait.
TEST(FilterStage, KeysOfWidePagesPassUnreported) {
  FilterStage stage;
  std::vector<OutgoingReply> out;
  ASSERT_TRUE(stage.Join(1, 100));
  stage.Handle(1, Request(1, IOCTL_CAPTURE_REQUEST, Bytes{0, 0, 0, 0}, 0), out);
  out.clear();
  // A vendor page: the capture keeps it, yet no record can name it.
  EXPECT_FALSE(stage.Key({0xFF00, 0x01, true}, out));
  EXPECT_EQ(stage.QueuedEventCount(), 0u);
  EXPECT_TRUE(out.empty());
}

// kA is pressed before any table, so it goes to the desktop and is recorded as down there. Then
// 0x05 is bound and its press is kept, so it is not marked down. kA's release still clears its
// mark.
TEST(FilterStage, RepeatsGoWhereThePressWent) {
  FilterStage stage;
  std::vector<OutgoingReply> out;
  ASSERT_TRUE(stage.Join(1, 100));
  stage.Key(kA, out);
  EXPECT_TRUE(stage.DownOnDesktop(0x07, 0x04));
  stage.Handle(1, Request(1, IOCTL_SET_BOUND_KEYS, kb::testing::BoundTable({0x70005}), 0), out);
  stage.Key({0x07, 0x05, true}, out);
  EXPECT_FALSE(stage.DownOnDesktop(0x07, 0x05));
  stage.Key(kAUp, out);
  EXPECT_FALSE(stage.DownOnDesktop(0x07, 0x04));
}

// Connection 5 never joined, so its capture request gets no reply and starts no capture.
TEST(FilterStage, RequestsOfConnectionsThatNeverJoinedAreIgnored) {
  FilterStage stage;
  std::vector<OutgoingReply> out;
  stage.Handle(5, Request(1, IOCTL_CAPTURE_REQUEST, Bytes{0, 0, 0, 0}, 0), out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(stage.Capturing());
}

// A holder that stops reading (stopped by a debugger, hung) while keys are
// kept from the desktop: once it has had no wait pending for the limit, or
// its queue overflowed, the capture ends and the table rests until it reads
// again.
struct StallCase {
  const char* what;
  // Whether a capture request is sent as well as the table.
  bool capture;
  // How far the fake clock moves after the last wait was completed and before the final bound key.
  std::chrono::milliseconds silence;
  std::size_t queued;  // key changes typed before the last one
  // Whether the stage is expected to stall on the final key.
  bool stalls;
};

TEST(FilterStage, AHolderThatStopsReadingNoLongerKeepsKeysFromTheDesktop) {
  using std::chrono::milliseconds;
  // Silence of kStallLimit - 1 ms does not stall, while exactly kStallLimit does, so the limit
  // counts as reached once elapsed time equals it.
  const std::vector<StallCase> cases = {
      {"reading", true, milliseconds(0), 0, false},
      {"silent just short of the limit", true, FilterStage::kStallLimit - milliseconds(1), 0, false},
      {"silent for the limit while capturing", true, FilterStage::kStallLimit, 0, true},
      {"silent for the limit with bound keys", false, FilterStage::kStallLimit, 0, true},
      {"queue overflowing", true, milliseconds(0), FilterStage::kMaxQueuedEvents, true},
  };
  const KeyChange kB{0x07, 0x05, true}, kBUp{0x07, 0x05, false};
  for (const StallCase& c : cases) {
    std::chrono::steady_clock::time_point now{};
    FilterStage stage([&now] { return now; });
    std::vector<OutgoingReply> out;
    ASSERT_TRUE(stage.Join(1, 100));
    stage.Handle(1, Request(1, IOCTL_SET_BOUND_KEYS, kb::testing::BoundTable({0x70004}), 0), out);
    if (c.capture) stage.Handle(1, Request(2, IOCTL_CAPTURE_REQUEST, Bytes{0, 0, 0, 0}, 0), out);
    stage.Handle(1, Wait(3), out);
    EXPECT_FALSE(stage.Key(kA, out)) << c.what;  // completes the wait: none pending from here
    EXPECT_FALSE(stage.Key(kAUp, out)) << c.what;
    // Alternating presses and releases of an unbound key, kept by the capture. With
    // kMaxQueuedEvents of them on top of the earlier ones, the queue overflows.
    for (std::size_t i = 0; i < c.queued; ++i) stage.Key(i % 2 == 0 ? kB : kBUp, out);
    now += c.silence;
    // The final key is the bound kA. It is kept (false) unless the stage has stalled, in which
    // case it reaches the desktop (true).
    EXPECT_EQ(stage.Key(kA, out), c.stalls) << c.what << ": a bound key";
    EXPECT_EQ(stage.Stalled(), c.stalls) << c.what;
    if (c.stalls) {
      EXPECT_FALSE(stage.Capturing()) << c.what;
      EXPECT_TRUE(stage.Key(kB, out)) << c.what << ": any key";
      // Its release goes where its press went.
      EXPECT_TRUE(stage.Key(kAUp, out)) << c.what;
      // Reading again, the holder has its table back (not the capture).
      stage.Handle(1, Wait(4), out);
      // A new wait ends the stall: bound kA is kept again, but kB passes because the capture is
      // not restored.
      EXPECT_FALSE(stage.Stalled()) << c.what;
      EXPECT_FALSE(stage.Key(kA, out)) << c.what;
      EXPECT_TRUE(stage.Key(kB, out)) << c.what;
    }
  }
}

}  // namespace
}  // namespace kb::keyd
