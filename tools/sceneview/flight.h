// The embedded world as the intro loads it, and the intro's motion through
// it by logic steps: camera and flare followers, the wobble and the
// animated screens. Used by the coverage and contact-sheet modes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/engine_state.h"
#include "engine/path.h"

namespace sceneview {

// Loads both embedded blocks with the textures from the embedded stream and
// applies the intro's settings (light, fog, view rows 20..219, far_z -440,
// 90 flares, the wobble object's flags, texture 0's scales). False, with a
// message printed, when the loader refuses a block.
bool load_embedded_world(engine::EngineState& state);

struct Flight {
    std::vector<engine::PathKey> camera_keys, flare_keys;
    engine::PathFollower camera{};
    std::array<engine::PathFollower, 90> flares{};
    float wobble_phase = 0;
    int anim_step_counter = 0, anim_frame_counter = 0, anim_built_frame = 3;
    std::vector<std::array<float, 6>> wobble_rest;   // position, normal per vertex
    uint32_t steps = 0;                               // logic steps taken
    bool loop_done = false;                           // the camera is back at its start
};

constexpr uint32_t WOBBLE_OBJECT = 53;

// The followers at their start values and the wobble's rest positions.
void flight_start(Flight& flight, const engine::EngineState& state);
// One logic step of the motion (what logic_step moves).
void flight_step(Flight& flight);
// The logic steps until the camera is back at its start (11,250).
uint32_t loop_steps(const Flight& flight);
// What the frame loop does before render_frame: the animated texture (no
// noise), the wobble, the flare positions, the camera and the light.
void flight_frame(Flight& flight, engine::EngineState& state, engine::Camera& camera);

}  // namespace sceneview
