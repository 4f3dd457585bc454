// The timeline: flare seeding, the logic step and the scene's changes per
// frame.
#include "intro/timeline.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "data/embedded.h"
#include "engine/render_list.h"
#include "intro/anim_texture.h"
#include "intro/wobble.h"
#include "platform/keyboard.h"
#include "raster/flares.h"

namespace intro {

// Moves the show forward in fixed steps and turns the state reached into scene changes for each
// frame. The two start functions fill the paths and place the followers in timeline_state. From
// then on logic_step advances followers and counters, and change_scene reads them to place flares,
// camera and light. The paths stay out of a saved moment because nothing here changes them after
// the start.
std::array<engine::PathKey, CAMERA_PATH_KEYS> camera_path{};
std::array<engine::PathKey, FLARE_PATH_KEYS> flare_path{};

namespace {

// The keys as stored: ten little-endian floats each, unaligned.
template <size_t N>
void copy_keys(std::span<const uint8_t> bytes, std::array<engine::PathKey, N>& keys) {
    // Clearing first leaves zeros in the keys that a short source does not reach, and the smaller
    // size keeps a long one inside the array.
    keys = {};
    std::memcpy(keys.data(), bytes.data(), std::min(bytes.size(), sizeof keys));
}

constexpr int32_t path_bytes(uint32_t keys) { return int32_t(keys) * engine::PATH_KEY_BYTES; }

bool key_held(uint8_t scan) { return platform::KeyTable[scan].load(std::memory_order_relaxed) == 1; }

}  // namespace

void seed_flare_followers() {
    copy_keys(data::flare_path, flare_path);
    uint32_t r = FLARE_SEED;
    for (uint32_t k = 0; k < FLARE_FOLLOWERS; ++k) {
        // The sum wraps at 32 bits. For k = 0 it is 0xA2AC789B, rotated to 0x8AB1E26E; the low
        // byte 110 gives phase 1.10, with speed FLARE_SPEEDS[1].
        r = std::rotl(r + FLARE_SEED_STEP, 2);
        timeline_state.flare_followers[k] = {float(r & 255) / 100.0f, FLARE_SPEEDS[(k + 1) & 7], 0,
                                             path_bytes(FLARE_PATH_KEYS)};
    }
}

void start_camera_follower() {
    copy_keys(data::camera_path, camera_path);
    timeline_state.camera_follower = {0.0f, CAMERA_SPEED, 0, path_bytes(CAMERA_PATH_KEYS)};
}

void logic_step() {
    if (key_held(platform::SCAN_SPACE)) return;
    TimelineState& s = timeline_state;
    engine::engine_tick();
    engine::path_advance(s.camera_follower, 1.0f);
    for (engine::PathFollower& f : s.flare_followers) engine::path_advance(f, 1.0f);
    s.wobble_phase = s.wobble_phase + WOBBLE_PHASE_STEP;
    // A full cycle takes 40 × 17 = 680 steps.
    if (++s.anim_step_counter >= ANIM_STEPS_PER_FRAME) {
        s.anim_step_counter = 0;
        if (++s.anim_frame_counter >= ANIM_COUNTER_VALUES) s.anim_frame_counter = 0;
    }
    // From 255 the flash is gone after 51 steps, the fade after 255. The clamp keeps fade_level a
    // valid index.
    s.flash_level -= FLASH_DECAY;
    if (s.flash_level <= 0) s.flash_level = 0;
    s.fade_level -= FADE_DECAY;
    if (s.fade_level <= 0) s.fade_level = 0;
    // This follows the decay, so the step ends with the full 255. It holds on every step while row
    // 0 plays, so the fade starts falling only once the row moves on.
    if (song_position() == TEXT_START_POSITION && song_row() == 0) {
        s.fade_level = FADE_FULL;
        text_page_state.text_timer = TEXT_START_TIMER;
    }
    if (key_held(platform::SCAN_1)) s.fade_level = FADE_FULL;
    if (song_position() < TEXT_START_POSITION) return;
    text_pages_step();
}

void change_scene(engine::EngineState& state, engine::Camera& camera) {
    update_animated_texture(state);
    apply_object_wobble(state);
    const uint32_t flares = std::min(FLARE_FOLLOWERS, state.flare_count);
    for (uint32_t k = 0; k < flares; ++k) {
        // The camera is only scratch space here: each evaluation overwrites it, and the flare
        // keeps just the eye.
        engine::path_evaluate(flare_path, timeline_state.flare_followers[k], camera, state);
        state.flares[k].position = camera.eye;
    }
    engine::path_evaluate(camera_path, timeline_state.camera_follower, camera, state);
    state.light_pos = camera.eye;
    state.light_target = camera.target;
}

ShowMoment save_show_moment() {
    // The values must follow ShowMoment's field order; swapping the two int32_t members would
    // still compile.
    return {timeline_state, text_page_state, anim_built_frame, raster::random_state,
            raster::forced_flare_level};
}

void restore_show_moment(const ShowMoment& m) {
    timeline_state = m.timeline;
    text_page_state = m.text;
    anim_built_frame = m.anim_built_frame;
    raster::random_state = m.random;
    raster::forced_flare_level = m.forced_flare_level;
}

}  // namespace intro
