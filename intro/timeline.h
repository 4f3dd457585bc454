// The fixed-rate timeline: the paths and their followers, the logic step of
// 14 timer ticks, and what the frame loop takes from them before drawing.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/path.h"
#include "intro/text_pages.h"
#include "intro/timeline_state.h"
#include "raster/random.h"

namespace intro {

constexpr uint32_t CAMERA_PATH_KEYS = 93;
constexpr uint32_t FLARE_PATH_KEYS = 25;

// The paths, copied out of the program's bytes by the start of the
// followers (the embedded keys are not aligned).
extern std::array<engine::PathKey, CAMERA_PATH_KEYS> camera_path;
extern std::array<engine::PathKey, FLARE_PATH_KEYS> flare_path;

// Phase change per step of flare k: FLARE_SPEEDS[(k + 1) & 7].
constexpr std::array<float, 8> FLARE_SPEEDS = {0.01451f, 0.01234f, 0.02154f, 0.01240f,
                                               0.01102f, 0.02094f, 0.01468f, 0.02360f};
constexpr uint32_t FLARE_SEED = 0x90234856;
constexpr uint32_t FLARE_SEED_STEP = 0x12893045;
constexpr float CAMERA_SPEED = 0.008f;
constexpr float WOBBLE_PHASE_STEP = -0.022496119f;  // radians per step
constexpr int32_t ANIM_STEPS_PER_FRAME = 40;
constexpr int32_t ANIM_COUNTER_VALUES = 17;  // 0..16; 16 shows frame 15 again
constexpr int32_t FLASH_DECAY = 5;           // per step
constexpr int32_t FADE_DECAY = 1;
constexpr int32_t FADE_FULL = 255;
// Row 0 of this order whitens the picture and brings the first page.
constexpr uint32_t TEXT_START_POSITION = 4;
constexpr int32_t TEXT_START_TIMER = 299;

// Start-up: the 90 flare followers on flare_path, each at its seeded phase
// (0.00..2.55) and speed; the camera follower at the start of camera_path.
void seed_flare_followers();
void start_camera_follower();

// One step of 14 ticks: nothing while Space is held; otherwise the engine's
// tick, the followers, the wobble phase, the animation counters, the flash
// and fade falling, the events at song position 4 row 0 and key 1, and from
// position 4 on the text pages' timed part.
void logic_step();

// Frame loop, before rendering: the animated texture, the wobble, each
// flare's position from its follower and the camera, zoom and light from
// the camera follower (the camera's evaluation comes last, so its focal
// length is the zoom).
void change_scene(engine::EngineState& state, engine::Camera& camera);

// Everything that carries the show from one frame to the next besides the
// engine's records, so that a viewer can go back to a moment of it.
struct ShowMoment {
    TimelineState timeline;
    TextPageState text;
    int32_t anim_built_frame;
    raster::RandomState random;
    int32_t forced_flare_level;
};
ShowMoment save_show_moment();
void restore_show_moment(const ShowMoment& moment);

}  // namespace intro
