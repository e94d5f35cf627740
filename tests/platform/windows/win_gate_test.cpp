// The gate is one mutex for every process of the session: a wait passes
// only once another process holding it lets go, and a holder that died
// with it does not shut it for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/os/windows/win_named_gate.h"
#include "platform/windows/child_roles.h"

namespace kb::os::win {
namespace {

using test::StartChild;
using test::UniqueName;

UniqueHandle NamedEvent(const std::wstring& name) {
  return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
}

TEST(MutexGate, WaitsWhileAnotherProcessHoldsTheGate) {
  const std::wstring gate = UniqueName(L"gate");
  const std::wstring ready_name = UniqueName(L"ready"), release_name = UniqueName(L"release"),
                     released_name = UniqueName(L"released");
  UniqueHandle ready = NamedEvent(ready_name), release = NamedEvent(release_name),
               released = NamedEvent(released_name);
  UniqueHandle child = StartChild(L"hold-gate", {{L"KB_GATE", gate},
                                                 {L"KB_READY", ready_name},
                                                 {L"KB_RELEASE", release_name},
                                                 {L"KB_RELEASED", released_name}});
  ASSERT_TRUE(child);
  ASSERT_EQ(::WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);

  MutexGate mutex_gate;
  auto passed = std::async(std::launch::async, [&] {
    const bool ok = mutex_gate.WaitAndRelease(Narrow(gate));
    // Passing the gate before the holder said it lets go would be a fault.
    return ok && ::WaitForSingleObject(released.get(), 0) == WAIT_OBJECT_0;
  });
  // A correct gate is still shut here, however long this takes.
  EXPECT_EQ(passed.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ::SetEvent(release.get());
  EXPECT_TRUE(passed.get());
  EXPECT_EQ(test::WaitForExit(child.get()), 0u);
}

TEST(MutexGate, AGateAbandonedByADeadHolderIsTaken) {
  const std::wstring gate = UniqueName(L"gate");
  const std::wstring ready_name = UniqueName(L"ready");
  UniqueHandle ready = NamedEvent(ready_name);
  // Kept open here so that the mutex outlives its dead holder.
  UniqueHandle keep(::CreateMutexW(nullptr, FALSE, gate.c_str()));
  ASSERT_TRUE(keep);
  UniqueHandle child = StartChild(L"abandon-gate", {{L"KB_GATE", gate}, {L"KB_READY", ready_name}});
  ASSERT_TRUE(child);
  ASSERT_EQ(test::WaitForExit(child.get()), 0u);
  EXPECT_TRUE(MutexGate().WaitAndRelease(Narrow(gate)));
  // And it was released again, not kept.
  EXPECT_EQ(::WaitForSingleObject(keep.get(), 0), WAIT_OBJECT_0);
  ::ReleaseMutex(keep.get());
}

}  // namespace
}  // namespace kb::os::win
