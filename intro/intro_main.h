// The whole program seen from above: start-up, frame loop, exit.
#pragma once

#include <cstdint>

namespace intro {

// Timer ticks in one logic step (14 ms at the timer's 1,000 ticks per second).
constexpr int32_t LOGIC_STEP_TICKS = 14;

// Logic steps a frame of `frame_ticks` ticks yields; the remainder is dropped.
constexpr int32_t logic_steps(int32_t frame_ticks) { return (frame_ticks + 1) / LOGIC_STEP_TICKS; }

// The one ink pixel the statistics overlay draws outside the 3D view (the
// descender of the "p" of its last line); the frame loop clears it after
// every present.
constexpr int32_t OVERLAY_STRAY_X = 24;
constexpr int32_t OVERLAY_STRAY_Y = 220;

// The global volume the music starts with.
constexpr int32_t MUSIC_VOLUME = 63;

// Entered once in the text mode DOS started the program in; never returns.
[[noreturn]] void intro_main();

// A start-up allocation that cannot be had: back to the text mode, one line
// naming `what` and the free memory, and the end of the program (code 1).
[[noreturn]] void out_of_memory(const char* what);

}  // namespace intro
