// The embedded world loaded as the intro loads it, on a booted virtual PC,
// for the tests of the effects that change the scene and for pictures of
// it.
#pragma once

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "data/embedded.h"
#include "engine/engine_init.h"
#include "engine/path.h"
#include "engine/render_frame.h"
#include "engine/scene_loader.h"
#include "platform/keyboard.h"
#include "platform/boot.h"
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
        raster::random_state = raster::RANDOM_START;
        state = std::make_unique<engine::EngineState>();
        engine::engine_init(*state);
        cursor = 0;
        engine::read_hook = &World::read_images;
        const std::span<const uint8_t> blocks[2] = {data::SCENE_0, data::SCENE_1};
        loaded = true;
        for (uint32_t b = 0; b < 2; ++b) {
            std::vector<uint8_t> copy(blocks[b].begin(), blocks[b].end());
            copy.insert(copy.end(), engine::BLOCK_TERMINATOR_BYTES, 0);
            loaded = loaded && engine::scene_load(*state, copy, b, engine::OBJ_ACTIVE, 1.0f);
        }
        state->light_gain = 750.0f;
        state->light_depth = 0.007f;
        state->shade_mode = 1;
        state->fog_colour = {22, 18, 30, 0};
        engine::engine_prepare(*state, 90);
        engine::view_setup(*state, 1);
        state->view_rect[2] = 20.0f;
        state->view_rect[3] = 220.0f;
        state->far_z = -440.0f;
        state->objects[53].flags = engine::OBJ_ACTIVE | engine::OBJ_DYNAMIC_NORMALS;
        state->textures[0].u_scale = 255.0f;
        state->textures[0].v_scale = 255.0f;
    }
    ~World() {
        engine::read_hook = nullptr;
        platform::KeyTable[platform::SCAN_SPACE].store(0);
    }

    // Renders from camera key `key` (1..91) of the camera path into `frame`.
    void render_key(int key, uint8_t* frame) {
        std::vector<engine::PathKey> keys(data::camera_path.size() / sizeof(engine::PathKey));
        std::memcpy(keys.data(), data::camera_path.data(), keys.size() * sizeof(engine::PathKey));
        engine::PathFollower f{0.0f, 0.0f, int32_t((key - 1) * sizeof(engine::PathKey)),
                               int32_t(keys.size() * sizeof(engine::PathKey))};
        camera = engine::Camera{};
        engine::path_evaluate(keys, f, camera, *state);
        state->light_pos = camera.eye;
        state->light_target = camera.target;
        engine::render_frame(*state, camera, reinterpret_cast<uint32_t*>(frame));
    }

    std::unique_ptr<engine::EngineState> state;
    engine::Camera camera{};
    bool loaded = false;

private:
    static bool read_images(uint8_t* destination, uint32_t count) {
        if (cursor + count > data::TEXTURE_IMAGES.size()) return false;
        std::memcpy(destination, data::TEXTURE_IMAGES.data() + cursor, count);
        cursor += count;
        return true;
    }
    static inline size_t cursor = 0;
};

}  // namespace effects_test
