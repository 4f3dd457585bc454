// Loading the embedded world and moving through it with the intro's own
// start-up and logic step.
#include "tools/sceneview/flight.h"

#include <cstdio>
#include <vector>

#include "display/present.h"
#include "engine/path.h"
#include "engine/scene_loader.h"
#include "intro/world_setup.h"

namespace sceneview {

// Moves a saved position of the show through the intro's own code: stepping and frame preparation
// both restore the saved moment into the intro's shared state, call the intro's function, and save
// the result back into the Flight. Callers load the world before flight_start, which captures
// whatever moment that shared state holds at the time.
bool load_embedded_world(engine::EngineState& state) {
    // The intro loads through its frame buffer's memory; any scratch area of
    // that size serves.
    std::vector<uint8_t> scratch(display::FRAME_BYTES);
    if (!intro::set_up_world(state, scratch)) {
        const char* why = engine::scene_load_message();
        std::fprintf(stderr, "sceneview: the embedded world: %s\n",
                     why[0] ? why : "not enough memory (try a larger --high-memory)");
        return false;
    }
    return true;
}

void flight_start(Flight& flight) {
    flight = {};
    flight.moment = intro::save_show_moment();
}

void flight_step(Flight& flight) {
    intro::restore_show_moment(flight.moment);
    // A reference into the shared state, so after logic_step it shows the new segment; the old one
    // has to be copied first.
    const engine::PathFollower& camera = intro::timeline_state.camera_follower;
    const int32_t before = camera.segment;
    intro::logic_step();
    if (before == camera.length - 4 * engine::PATH_KEY_BYTES && camera.segment == 0) flight.loop_done = true;
    flight.moment = intro::save_show_moment();
    ++flight.steps;
}

uint32_t loop_steps(const Flight& flight) {
    uint32_t steps = 0;
    // Advances a copy, so counting leaves the flight where it was. The advance that wraps from the
    // last segment to 0 is counted too.
    engine::PathFollower camera = flight.moment.timeline.camera_follower;
    for (bool done = false; !done; ++steps) {
        const int32_t before = camera.segment;
        engine::path_advance(camera, 1.0f);
        done = before == camera.length - 4 * engine::PATH_KEY_BYTES && camera.segment == 0;
    }
    return steps;
}

void flight_frame(Flight& flight, engine::EngineState& state, engine::Camera& camera) {
    intro::restore_show_moment(flight.moment);
    intro::change_scene(state, camera);
    flight.moment = intro::save_show_moment();
}

}  // namespace sceneview
