// Platforms whose standard waits are fine-grained use them for the
// process-wide clock.
#include "platform/os/clock.h"

namespace kb::os {

Clock& SystemClock() { return StandardClock(); }

}  // namespace kb::os
