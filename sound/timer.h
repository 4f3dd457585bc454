// The timer service: the millisecond tick counter and four callback slots on
// IRQ 0.
#pragma once

#include <atomic>
#include <cstdint>

namespace sound {

// Timer interrupts counted since start, about 1,000 per second while the
// service is installed. Read and cleared by one atomic exchange.
extern std::atomic<uint32_t> timer_ticks;

}  // namespace sound
