// Presentation of the frame buffer.
#include "display/present.h"

#include <cmath>

#include "display/stats_overlay.h"
#include "display/video_modes.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "sound/timer.h"

namespace display {

// Puts a frame on screen in a fixed order: the overlay first, since it is drawn into the frame
// itself, then the retrace wait, the ticks and the conversion. The ticks are taken after the wait,
// so frame_ticks includes it. The rate window persists in present_state between calls.
PresentState present_state;

namespace {
constexpr uint16_t INPUT_STATUS = 0x3DA;
constexpr uint8_t RETRACE = 0x08;
constexpr int FPS_WINDOW = 3;
constexpr float FPS_SCALE = 30000.0f;  // 3 frames × 1,000 ticks/s × 10
}  // namespace

void wait_vertical_retrace() {
    // Sits out a retrace already in progress, of which only part might be left.
    while (platform::inb(INPUT_STATUS) & RETRACE) {
    }
    while (!(platform::inb(INPUT_STATUS) & RETRACE)) {
    }
}

uint32_t take_frame_ticks() { return sound::timer_ticks.exchange(0, std::memory_order_acq_rel); }

void count_frame_rate(uint32_t ticks) {
    PresentState& s = present_state;
    s.fps_tick_sum += int32_t(ticks);
    s.fps_frames += 1;
    // Three frames totalling 60 ticks give 30,000 / 60 = 500, shown as 50.0. A zero sum keeps the
    // window open and avoids dividing by zero.
    if (s.fps_frames >= FPS_WINDOW && s.fps_tick_sum != 0) {
        s.fps_tenths = int32_t(std::lrint(FPS_SCALE / float(s.fps_tick_sum)));
        s.fps_frames = 0;
        s.fps_tick_sum = 0;
    }
}

void present_frame(uint8_t* frame, const engine::EngineState* state) {
    if (platform::KeyTable[OVERLAY_KEY].load(std::memory_order_relaxed) == 1) {
        // A plain read: the tick counter keeps running until step 3 clears it.
        count_frame_rate(sound::timer_ticks.load(std::memory_order_relaxed));
        draw_stats_overlay(frame, state, present_state.fps_tenths);
    }
    wait_vertical_retrace();
    present_state.frame_ticks = int32_t(take_frame_ticks());
    convert_frame_to_display(frame);
}

}  // namespace display
