// Loading the embedded world and moving through it as the intro does.
#include "tools/sceneview/flight.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/embedded.h"
#include "engine/engine_init.h"
#include "engine/scene_loader.h"

namespace sceneview {

namespace {

size_t texture_cursor = 0;

bool memory_read_hook(uint8_t* destination, uint32_t count) {
    if (texture_cursor + count > data::TEXTURE_IMAGES.size()) return false;
    std::memcpy(destination, data::TEXTURE_IMAGES.data() + texture_cursor, count);
    texture_cursor += count;
    return true;
}

std::vector<engine::PathKey> keys_of(std::span<const uint8_t> bytes) {
    std::vector<engine::PathKey> keys(bytes.size() / sizeof(engine::PathKey));
    std::memcpy(keys.data(), bytes.data(), keys.size() * sizeof(engine::PathKey));
    return keys;
}

constexpr float FLARE_SPEEDS[8] = {0.01451f, 0.01234f, 0.02154f, 0.01240f,
                                   0.01102f, 0.02094f, 0.01468f, 0.02360f};
constexpr float WOBBLE_K = 0.8135f, WOBBLE_SOFT = 2.341f, WOBBLE_GAIN = 285.53f;

void build_anim_frame(engine::Texture& texture, int f) {
    const uint8_t* s = data::AnimFrames.data() + f * 2048;
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 64; ++c) {
            int i = 64 * r + c;
            int32_t left = s[i] * 256, right = s[i + 1] * 256;
            int32_t dl = (s[i + 64] * 256 - left) >> 3, dr = (s[i + 65] * 256 - right) >> 3;
            for (int j = 0; j < 8; ++j) {
                int32_t v = left, step = (right - left) >> 2;
                for (int k = 0; k < 4; ++k) {
                    texture.image[(8 * r + j) * 256 + 4 * c + k] = uint8_t((v >> 8) & 255);
                    v += step;
                }
                left += dl;
                right += dr;
            }
        }
    }
}

}  // namespace

bool load_embedded_world(engine::EngineState& state) {
    texture_cursor = 0;
    engine::read_hook = memory_read_hook;
    for (int b = 0; b < 2; ++b) {
        std::span<const uint8_t> block = b == 0 ? data::SCENE_0 : data::SCENE_1;
        std::vector<uint8_t> copy(block.begin(), block.end());
        copy.insert(copy.end(), engine::BLOCK_TERMINATOR_BYTES, 0);
        if (!engine::scene_load(state, copy, uint32_t(b), engine::OBJ_ACTIVE, 1.0f)) {
            std::fprintf(stderr, "sceneview: embedded scene %d: %s\n", b, engine::scene_load_message());
            return false;
        }
    }
    state.light_gain = 750.0f;
    state.light_depth = 0.007f;
    state.shade_mode = 1;
    state.fog_colour = {22, 18, 30, 0};
    engine::engine_prepare(state, 90);
    engine::view_setup(state, 1);
    state.view_rect[2] = 20.0f;
    state.view_rect[3] = 220.0f;
    state.far_z = -440.0f;
    state.objects[WOBBLE_OBJECT].flags = engine::OBJ_ACTIVE | engine::OBJ_DYNAMIC_NORMALS;
    state.textures[0].u_scale = 255.0f;
    state.textures[0].v_scale = 255.0f;
    return true;
}

void flight_start(Flight& flight, const engine::EngineState& state) {
    flight.camera_keys = keys_of(data::camera_path);
    flight.flare_keys = keys_of(data::flare_path);
    flight.camera = {0.0f, 0.008f, 0, int32_t(flight.camera_keys.size() * sizeof(engine::PathKey))};
    uint32_t r = 0x90234856u;
    for (size_t k = 0; k < flight.flares.size(); ++k) {
        r = std::rotl(r + 0x12893045u, 2);
        flight.flares[k] = {float(r & 255) / 100.0f, FLARE_SPEEDS[(k + 1) & 7], 0,
                            int32_t(flight.flare_keys.size() * sizeof(engine::PathKey))};
    }
    const engine::SceneObject& o = state.objects[WOBBLE_OBJECT];
    flight.wobble_rest.clear();
    for (uint32_t i = 0; i < o.vertex_count; ++i) {
        const engine::Vertex& v = o.vertices[i];
        flight.wobble_rest.push_back({v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y,
                                      v.normal.z});
    }
}

void flight_step(Flight& flight) {
    int32_t before = flight.camera.segment;
    engine::path_advance(flight.camera, 1.0f);
    if (before == flight.camera.length - 160 && flight.camera.segment == 0) flight.loop_done = true;
    for (auto& f : flight.flares) engine::path_advance(f, 1.0f);
    flight.wobble_phase = flight.wobble_phase + (-0.022496119f);
    if (++flight.anim_step_counter == 40) {
        flight.anim_step_counter = 0;
        if (++flight.anim_frame_counter == 17) flight.anim_frame_counter = 0;
    }
    ++flight.steps;
}

uint32_t loop_steps(const Flight& flight) {
    uint32_t steps = 0;
    engine::PathFollower camera = flight.camera;
    for (bool done = false; !done; ++steps) {
        int32_t before = camera.segment;
        engine::path_advance(camera, 1.0f);
        done = before == camera.length - 160 && camera.segment == 0;
    }
    return steps;
}

void flight_frame(Flight& flight, engine::EngineState& state, engine::Camera& camera) {
    int f = std::min(flight.anim_frame_counter, 15);
    if (f != flight.anim_built_frame) {
        flight.anim_built_frame = f;
        build_anim_frame(state.textures[0], f);
    }
    engine::SceneObject& o = state.objects[WOBBLE_OBJECT];
    for (uint32_t i = 0; i < o.vertex_count && i < flight.wobble_rest.size(); ++i) {
        const auto& w = flight.wobble_rest[i];
        float r2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
        float s = std::cos(r2 * WOBBLE_K + flight.wobble_phase) / (WOBBLE_SOFT + r2) * WOBBLE_GAIN;
        o.vertices[i].position = {w[0] + s * w[3], w[1] + s * w[4], w[2] + s * w[5]};
    }
    for (size_t k = 0; k < flight.flares.size() && k < state.flare_count; ++k) {
        engine::path_evaluate(flight.flare_keys, flight.flares[k], camera, state);
        state.flares[k].position = camera.eye;
    }
    engine::path_evaluate(flight.camera_keys, flight.camera, camera, state);
    state.light_pos = camera.eye;
    state.light_target = camera.target;
}

}  // namespace sceneview
