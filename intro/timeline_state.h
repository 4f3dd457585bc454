// The timeline's state: the counters that the logic step advances and the
// per-frame effects read (flash, fade, animated texture, wobble), the path
// followers of the camera and the flares, and the music's place as the
// replay publishes it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/look.h"
#include "engine/path.h"
#include "sound/replay.h"

namespace intro {

// One follower per flare the intro makes.
constexpr uint32_t FLARE_FOLLOWERS = engine::INTRO_LOOK.flares;

// Module-level, for the whole run; the fields start at their values at
// program start. The text pages keep their own state (text_page_state).
struct TimelineState {
    int32_t flash_level = 255;               // 0..255, drawn by apply_flash
    int32_t fade_level = 0;                  // 0..255, index into FadeCurve
    int32_t anim_step_counter = 0;           // 0..39
    int32_t anim_frame_counter = 0;          // 0..16, read by update_animated_texture
    float wobble_phase = 0.0f;               // radians, read by apply_object_wobble
    engine::PathFollower camera_follower{};  // on camera_path
    std::array<engine::PathFollower, FLARE_FOLLOWERS> flare_followers{};  // on flare_path
};

inline TimelineState timeline_state;

// The order index and row the music is playing; 0 until a player is bound.
// Single aligned 32-bit values written by the replay from interrupts.
inline uint32_t song_position() {
    const sound::PlayerState* p = sound::player();
    return p ? p->song_position.load(std::memory_order_relaxed) : 0;
}
inline uint32_t song_row() {
    const sound::PlayerState* p = sound::player();
    return p ? p->song_row.load(std::memory_order_relaxed) : 0;
}

}  // namespace intro
