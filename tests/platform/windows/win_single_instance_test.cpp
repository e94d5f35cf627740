// The single instance across processes: the first instance (a child of
// this program) owns the name and a hidden or minimised window marked with
// it; a second start learns that it is not first and brings that window
// forward, which ends the child.
#include <gtest/gtest.h>

#include "platform/os/windows/win_single_instance.h"
#include "platform/windows/child_roles.h"

namespace kb::os::win {
namespace {

using Outcome = SingleInstance::Outcome;

class SecondInstance : public ::testing::TestWithParam<bool> {};

TEST_P(SecondInstance, FindsTheFirstAndShowsItsWindow) {
  const bool minimised = GetParam();
  const std::wstring name = test::UniqueName(L"instance");
  const std::wstring ready_name = test::UniqueName(L"ready");
  UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
  UniqueHandle first = test::StartChild(
      L"first-instance", {{L"KB_NAME", name}, {L"KB_READY", ready_name}, {L"KB_MINIMISED", minimised ? L"1" : L"0"}});
  ASSERT_TRUE(first);
  HANDLE waits[2] = {ready.get(), first.get()};
  ASSERT_EQ(::WaitForMultipleObjects(2, waits, FALSE, 60000), WAIT_OBJECT_0) << "the first instance ended";

  SingleInstance second(Narrow(name));
  EXPECT_EQ(second.outcome(), Outcome::kOtherRunning);
  EXPECT_EQ(ActivateMarkedWindows(Narrow(name)), 1u);
  // The first instance ends once its window is shown and not minimised.
  EXPECT_EQ(test::WaitForExit(first.get()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Windows, SecondInstance, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Minimised" : "Hidden"; });

TEST(SingleInstance, TheFirstOwnsTheNameUntilItGoes) {
  const std::string name = Narrow(test::UniqueName(L"instance"));
  {
    SingleInstance first(name);
    EXPECT_EQ(first.outcome(), Outcome::kFirst);
    EXPECT_EQ(ActivateMarkedWindows(name), 0u);  // no window carries it yet
  }
  EXPECT_EQ(SingleInstance(name).outcome(), Outcome::kFirst);
  EXPECT_EQ(SingleInstance("").outcome(), Outcome::kUnavailable);
}

}  // namespace
}  // namespace kb::os::win
