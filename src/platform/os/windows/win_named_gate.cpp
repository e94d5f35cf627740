/*
 * Passes a named gate by waiting until whoever holds the session's named mutex lets go, then
 * releasing it at once.
 */
#include "platform/os/windows/win_named_gate.h"

#include "platform/os/windows/win_text.h"

namespace kb::os::win {

bool MutexGate::WaitAndRelease(std::string_view name) {
  if (name.empty() || HasNul(name)) return false;
  UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, Widen(name).c_str()));
  if (!mutex) return false;
  const DWORD waited = ::WaitForSingleObject(mutex.get(), INFINITE);
  // WAIT_ABANDONED still gives this thread ownership, so it is released like a normal wait.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return false;
  ::ReleaseMutex(mutex.get());
  return true;
}

}  // namespace kb::os::win
