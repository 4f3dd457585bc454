// The frame buffer and its presentation: statistics overlay, the wait for
// the vertical retrace, the frame's ticks, the conversion to display memory.
#pragma once

#include <cstdint>

#include "engine/look.h"

namespace engine {
struct EngineState;
}

namespace display {

constexpr int FRAME_WIDTH = engine::INTRO_LOOK.frame_width;
constexpr int FRAME_HEIGHT = engine::INTRO_LOOK.frame_height;
constexpr int FRAME_PITCH = FRAME_WIDTH * 4;  // bytes per row: 1,280
constexpr uint32_t FRAME_BYTES = FRAME_PITCH * FRAME_HEIGHT;
constexpr uint8_t OVERLAY_KEY = 0x29;  // the key left of 1

// Presentation state, kept for the whole run.
struct PresentState {
    int32_t frame_ticks = 0;   // timer ticks between the two latest presents
    int32_t fps_frames = 0;    // frames counted towards the next rate
    int32_t fps_tick_sum = 0;  // their ticks
    int32_t fps_tenths = 0;    // latest frame rate, tenths of a frame per second
};
extern PresentState present_state;

// Draws the overlay while its key is held, waits for the retrace, takes the
// frame's ticks into frame_ticks and converts the frame into display memory.
void present_frame(uint8_t* frame, const engine::EngineState* state);

// Returns at the start of the next vertical retrace (after the current one,
// if one is in progress).
void wait_vertical_retrace();

// Reads and clears the timer tick counter in one atomic exchange.
uint32_t take_frame_ticks();

// One frame's overlay bookkeeping: adds `ticks` to the rate window and
// recomputes the rate after three frames of non-zero ticks.
void count_frame_rate(uint32_t ticks);

}  // namespace display
