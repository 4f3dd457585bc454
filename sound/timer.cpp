// The timer service.
#include "sound/timer.h"

namespace sound {

std::atomic<uint32_t> timer_ticks{0};

}  // namespace sound
