// The whole program seen from above: start-up, frame loop, exit.
#pragma once

#include <cstdint>

namespace intro {

// Timer ticks in one logic step (14 ms at the timer's 1,000 ticks per second).
constexpr int32_t LOGIC_STEP_TICKS = 14;

// Logic steps a frame of `frame_ticks` ticks yields; the remainder is dropped.
constexpr int32_t logic_steps(int32_t frame_ticks) { return (frame_ticks + 1) / LOGIC_STEP_TICKS; }

// Entered once in the text mode DOS started the program in; never returns.
[[noreturn]] void intro_main();

}  // namespace intro
