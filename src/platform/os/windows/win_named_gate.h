#pragma once
#include "platform/os/hid.h"

namespace kb::os::win {

// The named gate as a named mutex of the session: created (or opened) not
// owned, waited for without time limit, released and closed at once. A
// holder that died with it leaves it abandoned, which the system hands to
// the next waiter: that counts as passing the gate.
class MutexGate final : public NamedGate {
 public:
  bool WaitAndRelease(std::string_view name) override;
};

}  // namespace kb::os::win
