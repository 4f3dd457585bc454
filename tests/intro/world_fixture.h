// The embedded world set up by the intro's own start-up, on a booted virtual PC,
// for the tests of the effects that change the scene and for pictures of
// it.
#pragma once

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "data/embedded.h"
#include "display/present.h"
#include "engine/engine_init.h"
#include "engine/path.h"
#include "engine/render_frame.h"
#include "engine/scene_loader.h"
#include "intro/timeline.h"
#include "intro/world_setup.h"
#include "platform/boot.h"
#include "platform/keyboard.h"
#include "platform/machine/machine.h"
#include "raster/random.h"

namespace effects_test {

class World {
public:
    World() {
        platform::Settings settings;
        settings.echo_console = false;
        // Space held from the start ends the pause before the graphics mode.
        settings.key_script = {{0, platform::SCAN_SPACE, true, true}};
        platform::boot(settings);
        state = std::make_unique<engine::EngineState>();
        engine::engine_init(*state);
        // The intro's own start-up of the world, through a scratch area of
        // the frame buffer's size.
        std::vector<uint8_t> scratch(display::FRAME_BYTES);
        loaded = intro::set_up_world(*state, scratch);
    }
    ~World() {
        engine::read_hook = nullptr;
        engine::rewind_hook = nullptr;
        platform::KeyTable[platform::SCAN_SPACE].store(0);
    }

    // Renders from camera key `key` (1..91) of the camera path into `frame`.
    void render_key(int key, uint8_t* frame) {
        engine::PathFollower f{0.0f, 0.0f, (key - 1) * engine::PATH_KEY_BYTES,
                               int32_t(intro::camera_path.size()) * engine::PATH_KEY_BYTES};
        camera = engine::Camera{};
        engine::path_evaluate(intro::camera_path, f, camera, *state);
        state->light_pos = camera.eye;
        state->light_target = camera.target;
        engine::render_frame(*state, camera, reinterpret_cast<uint32_t*>(frame));
    }

    std::unique_ptr<engine::EngineState> state;
    engine::Camera camera{};
    bool loaded = false;
};

}  // namespace effects_test
