// The user-mode filter (the keyboard hook) under Wine: the request cases
// every filter passes, with keys typed by another process through
// SendInput as a keyboard types them and a window logging what reached the
// desktop; then what only the hook has: its own typing passes, repeats go
// where their press went, nothing is filtered once the last handle closed.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>

#include "contracts/filter_protocol.h"
#include "platform/os/platform_drivers.h"
#include "platform/os/windows/win_hook_filter.h"
#include "platform/windows/winhook_support.h"
#include "support/filter_request_cases.h"

namespace kb::test {
namespace {

using os::win::HidKey;
using os::win::HookFilter;
using os::win::TypedKey;

constexpr int kPatience = 10000;  // ms; a guard against a hang, never a pacing

kb::testing::FilterKey AsFilterKey(const WindowKey& k) {
  const auto usage = os::win::UsageOfKey(0, k.scan, k.extended);
  if (!usage) return {0, k.scan, k.pressed};  // a key of no usage shows as page 0
  return {static_cast<std::uint8_t>(usage->page), usage->usage, k.pressed};
}

// The hook as one of the filters the shared request cases run against.
// Keys that a keyboard can make are typed by the typist and what reached
// the desktop is what the window logged; a key no keyboard makes (a made-up
// usage of another page) is handed to the hook's decision directly.
class HookFilterUnderTest final : public kb::testing::FilterUnderTest {
 public:
  HookFilterUnderTest() : handle_(filter_.Open(kFilterDeviceName, os::DeviceAccess::kReadWrite).handle) {}
  bool Ready() { return handle_ != nullptr && window_.Ready() && typist_.Ready() && typist_.RoundTrip(window_); }

  os::ControlHandle& Handle() override { return *handle_; }

  void InjectKey(kb::testing::FilterKey key) override {
    const HidKey hid{key.page, key.usage};
    const auto typed = os::win::TypedKeyOf(hid);
    if (!typed) {
      injected_.push_back({key, false, filter_.OnKey(hid, key.pressed)});
      return;
    }
    const std::uint64_t seen = filter_.KeysSeen();
    ASSERT_TRUE(typist_.Type(*typed, key.pressed));
    ASSERT_TRUE(filter_.WaitForKeysSeen(seen + 1, kPatience));
    injected_.push_back({key, true, false});
  }

  std::vector<kb::testing::FilterKey> ReachedDesktop() override {
    EXPECT_TRUE(typist_.RoundTrip(window_));
    std::vector<kb::testing::FilterKey> logged;
    for (const WindowKey& k : window_.LogWithoutSentinel()) logged.push_back(AsFilterKey(k));
    // In the order the keys were made: typed ones as the window got them.
    std::vector<kb::testing::FilterKey> reached;
    std::size_t next = 0;
    for (const Injected& i : injected_) {
      if (!i.typed) {
        if (i.passed) reached.push_back(i.key);
      } else if (next < logged.size() && logged[next] == i.key) {
        reached.push_back(logged[next++]);
      }
    }
    // Anything else the window got is shown too, so that it fails the case.
    reached.insert(reached.end(), logged.begin() + static_cast<std::ptrdiff_t>(next), logged.end());
    return reached;
  }

  HookFilter& Filter() { return filter_; }
  KeyWindow& Window() { return window_; }
  Typist& Typing() { return typist_; }

 private:
  struct Injected {
    kb::testing::FilterKey key;
    bool typed = false;
    bool passed = false;
  };
  KeyWindow window_;
  Typist typist_;
  HookFilter filter_;
  std::unique_ptr<os::ControlHandle> handle_;
  std::vector<Injected> injected_;
};

class HookFilterRequests : public ::testing::TestWithParam<kb::testing::FilterCase> {};

TEST_P(HookFilterRequests, AnswersLikeEveryFilter) {
  HookFilterUnderTest filter;
  ASSERT_TRUE(filter.Ready());
  kb::testing::RunFilterCase(filter, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shared, HookFilterRequests, ::testing::ValuesIn(kb::testing::FilterRequestCases()));

const TypedKey kA{0x1E, false, 0}, kB{0x30, false, 0};

std::vector<WindowKey> Keys(std::initializer_list<WindowKey> keys) { return keys; }

class HookFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(filter.Ready()); }
  void Bind(std::initializer_list<KeyCode> codes) {
    const auto table = kb::testing::BoundTable(codes);
    ASSERT_EQ(filter.Handle().Control(IOCTL_SET_BOUND_KEYS, table, {}, nullptr).status,
              os::ControlStatus::kCompleted);
  }
  void Type(TypedKey key, bool pressed, bool marked = false) {
    const std::uint64_t seen = filter.Filter().KeysSeen();
    ASSERT_TRUE(filter.Typing().Type(key, pressed, marked));
    if (!marked) {
      ASSERT_TRUE(filter.Filter().WaitForKeysSeen(seen + 1, kPatience));
    }
  }
  std::vector<WindowKey> Reached() {
    EXPECT_TRUE(filter.Typing().RoundTrip(filter.Window()));
    return filter.Window().LogWithoutSentinel();
  }
  HookFilterUnderTest filter;
};

TEST_F(HookFilterTest, ItsOwnTypingPassesABoundKeyAndIsNotReported) {
  Bind({0x70004});
  const std::uint64_t seen = filter.Filter().KeysSeen();
  Type(kA, true, true);
  Type(kA, false, true);
  EXPECT_EQ(Reached(), Keys({{0x1E, false, true}, {0x1E, false, false}}));
  EXPECT_EQ(filter.Filter().KeysSeen(), seen);
}

TEST_F(HookFilterTest, ARepeatGoesWhereItsPressWentAndIsNotReported) {
  Bind({0x70004});
  Type(kA, true);
  Type(kA, true);  // the keyboard's repeat
  Type(kB, true);
  Bind({});
  Type(kA, true);  // kept: its press was
  Type(kB, true);  // passes: its press did
  Type(kA, false);
  Type(kB, false);
  EXPECT_EQ(Reached(), Keys({{0x30, false, true}, {0x30, false, true}, {0x30, false, false}}));
  std::array<std::uint8_t, KeyEventRecord::kSize> out{};
  std::vector<KeyEventRecord> reported;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(filter.Handle().Control(IOCTL_WAIT_KEY_EVENT, {}, out, nullptr).status, os::ControlStatus::kCompleted);
    reported.push_back(KeyEventRecord::FromBytes(out));
  }
  // The bound key by name, the other unnamed; a release as its press.
  EXPECT_EQ(reported, (std::vector<KeyEventRecord>{{0x04, 7, true}, KeyEventRecord::Anonymous(true),
                                                   {0x04, 7, false}, KeyEventRecord::Anonymous(false)}));
}

TEST_F(HookFilterTest, AnAbortEndsAPendingWaitAndALaterKeyIsStillReported) {
  os::AbortSource abort;
  std::array<std::uint8_t, KeyEventRecord::kSize> out{};
  std::thread waiter([&] {
    EXPECT_EQ(filter.Handle().Control(IOCTL_WAIT_KEY_EVENT, {}, out, &abort).status, os::ControlStatus::kAborted);
  });
  abort.Raise();
  waiter.join();
  Type(kB, true);
  EXPECT_EQ(filter.Handle().Control(IOCTL_WAIT_KEY_EVENT, {}, out, nullptr).status, os::ControlStatus::kCompleted);
  EXPECT_EQ(KeyEventRecord::FromBytes(out), KeyEventRecord::Anonymous(true)) << "an unbound key goes unnamed";
  Type(kB, false);
}

TEST(HookFilter, TheHookIsSetWithTheFirstHandleAndTakenAwayWithTheLast) {
  HookFilter filter;
  EXPECT_FALSE(filter.Hooked());
  auto first = filter.Open(kFilterDeviceName, os::DeviceAccess::kRead).handle;
  auto second = filter.Open(kFilterDeviceName, os::DeviceAccess::kReadWrite).handle;
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(filter.Hooked());
  first.reset();
  EXPECT_TRUE(filter.Hooked());
  second.reset();
  EXPECT_FALSE(filter.Hooked());
  EXPECT_EQ(filter.Open(R"(\\.\other)", os::DeviceAccess::kRead).error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST(HookFilter, TheMachineOpensTheHookWhenTheDriverIsMissing) {
  auto opened = os::PlatformControlDevices().Open(kFilterDeviceName, os::DeviceAccess::kReadWrite);
  ASSERT_TRUE(opened.handle) << opened.error;
  EXPECT_EQ(opened.handle->Control(IOCTL_RESET_FIRST, {}, {}, nullptr).status, os::ControlStatus::kCompleted);
}

TEST(KeyUsage, ScanCodesAndVirtualKeysMeetTheirUsages) {
  struct Case {
    std::uint32_t vk, scan;
    bool extended;
    HidKey usage;
  };
  const Case cases[] = {
      {0, 0x1E, false, {7, 0x04}},          {0, 0x39, false, {7, 0x2C}},     {0, 0x1C, true, {7, 0x58}},
      {0, 0x1D, true, {7, 0xE4}},           {0, 0x48, true, {7, 0x52}},      {0, 0x48, false, {7, 0x60}},
      {VK_NUMLOCK, 0x45, true, {7, 0x53}},  {VK_PAUSE, 0x45, false, {7, 0x48}}, {0, 0x5B, true, {7, 0xE3}},
      {0, 0x76, false, {7, 0x73}},          {0, 0x20, true, {0x0C, 0xE2}},   {VK_VOLUME_UP, 0, false, {0x0C, 0xE9}},
      {0, 0x5F, true, {1, 0x82}},           {VK_SLEEP, 0, false, {1, 0x82}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::win::UsageOfKey(c.vk, c.scan, c.extended), c.usage) << std::hex << c.scan;
    const auto typed = os::win::TypedKeyOf(c.usage);
    ASSERT_TRUE(typed);
    EXPECT_EQ(os::win::UsageOfKey(typed->vk, typed->scan, typed->extended), c.usage) << std::hex << c.scan;
  }
  EXPECT_FALSE(os::win::UsageOfKey(0, 0x2A, true));  // the fake shift of extended keys
  EXPECT_FALSE(os::win::TypedKeyOf({0x0C, 0x04}));
}

}  // namespace
}  // namespace kb::test
