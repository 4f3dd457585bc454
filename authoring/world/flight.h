// The embedded world as the intro sets it up, and the show's motion through
// it by the intro's own logic steps: followers, flare seeding, wobble,
// animated texture. Used by the coverage, hash and contact-sheet modes and
// by the world benchmark.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "intro/timeline.h"

namespace authoring {

// The intro's start-up of the world (intro::set_up_world): both embedded
// blocks through the memory read hook and the intro's settings. False, with
// a message printed, when the loader refuses a block or memory is short.
bool load_embedded_world(engine::EngineState& state);

// One moment of the show: everything the intro carries from frame to frame,
// kept here so that a moment can be posed again.
struct Flight {
    intro::ShowMoment moment{};
    uint32_t steps = 0;      // logic steps taken
    bool loop_done = false;  // the camera is back at its start
};

// The show as the intro's start-up leaves it (after load_embedded_world).
void flight_start(Flight& flight);
// One logic step of the intro.
void flight_step(Flight& flight);
// The logic steps until the camera is back at its start (11,250).
uint32_t loop_steps(const Flight& flight);
// What the frame loop does before render_frame: the animated texture, the
// wobble, the flare positions, the camera and the light.
void flight_frame(Flight& flight, engine::EngineState& state, engine::Camera& camera);

}  // namespace authoring
