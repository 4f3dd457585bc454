// Test fixtures of the render pipeline: a booted virtual PC, an engine with
// the intro's settings, scenes loaded from built blocks and images, a camera.
#pragma once

#include <memory>
#include <vector>

#include "engine/engine_init.h"
#include "engine/look.h"
#include "engine/render_frame.h"
#include "engine/scene_loader.h"
#include "platform/boot.h"
#include "platform/keyboard.h"
#include "raster/flares.h"
#include "raster/random.h"
#include "raster/raster_test_frame.h"
#include "scene_builder.h"

namespace render_test {

class RenderWorld {
public:
    explicit RenderWorld(uint32_t high_memory_kib = platform::Settings{}.high_memory_kib) {
        platform::Settings settings;
        settings.echo_console = false;
        settings.high_memory_kib = high_memory_kib;
        // Space held from the start ends the pause before the graphics mode.
        settings.key_script = {{0, platform::SCAN_SPACE, true, true}};
        platform::boot(settings);
        raster::random_state = raster::RANDOM_START;
        raster::forced_flare_level = -1;
        state = std::make_unique<engine::EngineState>();
        engine::engine_init(*state);
    }
    ~RenderWorld() {
        engine::read_hook = nullptr;
        platform::KeyTable[platform::SCAN_A].store(0);
    }

    // Loads a block; its images (if it names any) come from `images`.
    bool load(const fixture::Scene& scene, uint32_t fill_kind = 0, uint32_t flags = engine::OBJ_ACTIVE,
              const std::vector<uint8_t>& images = {}) {
        return load_bytes(scene.data(), fill_kind, flags, images);
    }
    bool load_bytes(std::vector<uint8_t> block, uint32_t fill_kind, uint32_t flags,
                    const std::vector<uint8_t>& images = {}) {
        fixture::set_hook_stream(images);
        engine::read_hook = fixture::memory_hook;
        block.insert(block.end(), engine::BLOCK_TERMINATOR_BYTES, 0);
        return engine::scene_load(*state, block, fill_kind, flags, 1.0f);
    }

    // The intro's light, fog and view; `flares` flares at random positions.
    void prepare(uint32_t flares = 0) {
        engine::set_light_and_fog(*state);
        engine::engine_prepare(*state, flares);
        engine::view_setup(*state, engine::INTRO_LOOK.view_mode);
        engine::set_view_rows(*state);
        engine::set_far_plane(*state);
    }

    // Looks from eye to target (up (0, −1, 0) shows y up); the light sits
    // at the eye as in the intro. Renders into the frame.
    void render(engine::Vec3 eye, engine::Vec3 target, float zoom = 256.0f, engine::Vec3 up = {0, -1, 0}) {
        camera = engine::Camera{};
        camera.eye = eye;
        camera.target = target;
        camera.up = up;
        state->zoom = zoom;
        state->light_pos = eye;
        state->light_target = target;
        engine::render_frame(*state, camera, frame.frame());
    }

    std::unique_ptr<engine::EngineState> state;
    engine::Camera camera{};
    raster_test::GuardedFrame frame;
};

// One triangle facing +z around the origin.
inline fixture::Mesh facing_triangle(float half = 50.0f, float z = 0.0f) {
    fixture::Mesh m;
    m.vertices = {{-half, -half, z}, {half, -half, z}, {0, half, z}};
    m.faces = {{0, 1, 2}};
    return m;
}

}  // namespace render_test
