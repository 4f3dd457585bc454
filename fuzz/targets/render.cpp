// The renderer on generated scenes: the input's bytes, taken as numbers,
// describe a scene block (up to five meshes and line objects with their
// vertices, faces, texture coordinates, texture names and material runs),
// the images it names (any size the loader takes, any palette and pixels),
// the fill kind and object flags, the objects' placement, the light, fog and
// view, the flares and a camera. Every block made this way is one the loader
// must take; the frame is drawn twice (the camera moved between) into a
// frame of exactly 320 x 240 pixels and converted into display memory.
#include <cmath>
#include <cstring>
#include <vector>

#include "display/video_modes.h"
#include "engine/engine_init.h"
#include "engine/engine_state.h"
#include "engine/render_frame.h"
#include "engine/scene_loader.h"
#include "fuzz/fuzz_support.h"
#include "platform/keyboard.h"
#include "raster/fillers.h"
#include "raster/flares.h"
#include "raster/random.h"

namespace {

using fuzz::Reader;

constexpr uint32_t MAX_OBJECTS = 5;
constexpr uint32_t MAX_VERTICES = 24;
constexpr uint32_t MAX_PRIMITIVES = 32;
constexpr uint32_t MAX_NAMES = 2;  // texture names per object
constexpr uint32_t MAX_RUNS = 3;
constexpr uint32_t MAX_FLARES = 64;
// Coordinate magnitudes, from a small room to far beyond the far plane.
constexpr float COORDINATE_RANGES[] = {2.0f, 60.0f, 2000.0f, 200000.0f};
constexpr int32_t FORCED_FLARE_LEVELS[] = {-1, 0, 2, 4, 8, 16, 32};

struct Block {
    std::vector<uint8_t> bytes;
    void u16(uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void f32(float v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
};

// A ColoRIX image of 2^a x 2^b pixels, its palette and pixels from a
// small generator seeded by the input.
void add_image(Reader& r, std::vector<uint8_t>& stream) {
    const uint32_t width = 1u << r.range(0, 8), height = 1u << r.range(0, 8);
    uint32_t seed = r.u32() | 1;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return uint8_t(seed >> 24);
    };
    const uint8_t header[10] = {
        'R',  'I', 'X', '3', uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
        0xAF, 0};
    stream.insert(stream.end(), header, header + 10);
    // A 6-bit palette as the format has it, or any bytes (the reader keeps them).
    const bool six_bit = r.flag();
    for (int i = 0; i < 768; ++i) stream.push_back(six_bit ? next() & 63 : next());
    for (uint32_t i = 0; i < width * height; ++i) stream.push_back(next());
}

void add_vertices(Reader& r, Block& b, uint32_t count) {
    const float range = COORDINATE_RANGES[r.range(0, 3)];
    b.u16(count);
    for (uint32_t i = 0; i < 3 * count; ++i) b.f32(r.real(-range, range));
}

// One mesh; `names` texture names added to the block's `textures`.
void add_mesh(Reader& r, Block& b, uint32_t& textures, std::vector<uint8_t>& images) {
    b.tag("Obu!");
    const uint32_t names = r.range(0, MAX_NAMES);
    if (names > 0 || r.range(0, 7) == 0) {
        b.tag("Txtr");
        b.u16(names);
        for (uint32_t k = 0; k < names; ++k) {
            uint8_t name[13] = {'T', uint8_t('A' + textures), '.', 'S', 'C', 'X'};
            b.bytes.insert(b.bytes.end(), name, name + 13);
            add_image(r, images);
            ++textures;
        }
    }
    const uint32_t v = r.range(1, MAX_VERTICES);
    add_vertices(r, b, v);
    if (r.range(0, 3) != 0) {
        b.tag("Uuve");
        const float range = r.range(0, 3) == 0 ? 127.9f : 4.0f;
        for (uint32_t i = 0; i < 2 * v; ++i) b.f32(r.real(-range, range));
    }
    const uint32_t f = r.range(1, MAX_PRIMITIVES);
    b.u16(f);
    for (uint32_t i = 0; i < 3 * f; ++i) b.u16(r.range(0, v - 1));
    if (textures == 0) return;
    // Plain runs take the next faces in order; listed runs name theirs.
    const uint32_t runs = r.range(0, MAX_RUNS);
    uint32_t cursor = 0;
    for (uint32_t k = 0; k < runs; ++k) {
        const uint32_t texture = r.range(0, textures - 1);
        if (r.flag()) {
            const uint32_t n = r.range(0, 8);
            b.tag("Mate");
            b.u16(texture);
            b.u16(n);
            b.tag("FUCK");
            for (uint32_t i = 0; i < n; ++i) b.u16(r.range(0, f - 1));
        } else if (cursor < f) {
            const uint32_t n = r.range(0, f - cursor);
            b.tag("Mate");
            b.u16(texture);
            b.u16(n);
            cursor += n;
        }
    }
}

void add_lines(Reader& r, Block& b) {
    b.tag("Line");
    const uint32_t v = r.range(1, MAX_VERTICES);
    add_vertices(r, b, v);
    const uint32_t l = r.range(1, MAX_PRIMITIVES);
    b.u16(l);
    for (uint32_t i = 0; i < 2 * l; ++i) b.u16(r.range(0, v - 1));
}

engine::Vec3 point(Reader& r, float range) {
    return {r.real(-range, range), r.real(-range, range), r.real(-range, range)};
}

float length(const engine::Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A camera the program could fly: the eye away from the target, and an up
// vector that is not along the view.
void aim(Reader& r, engine::Camera& camera) {
    camera.eye = point(r, 600.0f);
    engine::Vec3 view = point(r, 200.0f);
    if (length(view) < 0.01f) view = {0, 0, -1};
    camera.target = {camera.eye.x + view.x, camera.eye.y + view.y, camera.eye.z + view.z};
    engine::Vec3 up = r.flag() ? engine::Vec3{0, -1, 0} : point(r, 1.0f);
    engine::Vec3 across = {up.y * view.z - up.z * view.y, up.z * view.x - up.x * view.z,
                           up.x * view.y - up.y * view.x};
    if (length(across) < 1e-3f * length(view) * std::max(length(up), 1e-6f)) {
        // Along the view: any vector across it.
        up = std::fabs(view.x) < std::fabs(view.y) ? engine::Vec3{1, 0, 0} : engine::Vec3{0, 0, 1};
    }
    camera.up = up;
}

std::vector<uint32_t> frame(raster::FRAME_PIXELS);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    engine::EngineState& state = fuzz::fresh_engine(fuzz::quiet_settings(8192));
    raster::random_state = raster::RANDOM_START;

    // The block and its images.
    Block block;
    std::vector<uint8_t> images;
    uint32_t textures = 0;
    const uint32_t objects = r.range(1, MAX_OBJECTS);
    for (uint32_t n = 0; n < objects; ++n) {
        if (r.range(0, 4) == 0) {
            add_lines(r, block);
        } else {
            add_mesh(r, block, textures, images);
        }
    }
    block.bytes.insert(block.bytes.end(), engine::BLOCK_TERMINATOR_BYTES, 0);
    const uint32_t fill_kind = r.range(0, 3);
    uint32_t flags = r.range(0, 7) == 0 ? 0 : engine::OBJ_ACTIVE;
    if (r.flag()) flags |= engine::OBJ_DYNAMIC_NORMALS;
    if (r.flag()) flags |= engine::OBJ_NO_CULL;
    fuzz::HookStream stream{images, 0};
    fuzz::install_hooks(stream);
    const bool loaded = engine::scene_load(state, block.bytes, fill_kind, flags, 1.0f);
    fuzz::remove_hooks();
    if (!loaded) fuzz::broken(engine::scene_load_message());
    fuzz::expect_loaded_state(state);

    // Placement, light, fog and view.
    for (uint32_t n = 0; n < state.object_count; ++n) {
        engine::SceneObject& o = state.objects[n];
        if (r.flag()) {
            engine::Vec3 move = point(r, 300.0f);
            o.position = {o.position.x + move.x, o.position.y + move.y, o.position.z + move.z};
            o.angles = {int32_t(r.u32()), int32_t(r.u32()), int32_t(r.u32())};
            o.scale = r.real(0.25f, 4.0f);
        }
    }
    state.shade_mode = r.range(0, 1);
    state.fog_colour = {r.u8(), r.u8(), r.u8(), 0};
    state.light_gain = r.real(0.0f, 2000.0f);
    state.light_depth = r.real(0.0f, 0.05f);
    state.colour_depth = r.real(0.0f, 0.05f);
    state.light_flags = r.flag() ? engine::LIGHT_SPOT : 0;
    engine::engine_prepare(state, r.range(0, MAX_FLARES));
    for (uint32_t k = 0; k < state.flare_count; ++k) {
        if (r.flag()) state.flares[k].position = point(r, 600.0f);
    }
    raster::forced_flare_level = FORCED_FLARE_LEVELS[r.range(0, 6)];
    display::video_mode_state = {};
    engine::view_setup(state, r.range(0, 1));
    if (r.flag()) {
        // A view rectangle inside the screen, at least a pixel each way.
        const float w = state.view_width, h = state.view_height;
        const float x0 = r.real(0.0f, w - 1.0f), y0 = r.real(0.0f, h - 1.0f);
        state.view_rect = {x0, r.real(x0 + 1.0f, w), y0, r.real(y0 + 1.0f, h)};
    }
    state.far_z = -r.real(1.0f, 2000.0f);
    state.zoom = r.real(32.0f, 1024.0f);
    platform::KeyTable[platform::SCAN_A].store(r.range(0, 7) == 0 ? 1 : 0);

    // Two frames, the camera moved between them, and the light at the eye
    // looking at the target, as the program places it.
    engine::Camera camera{};
    for (int pass = 0; pass < 2; ++pass) {
        aim(r, camera);
        state.light_pos = camera.eye;
        state.light_target = camera.target;
        engine::render_frame(state, camera, frame.data());
    }
    display::convert_frame_to_display(reinterpret_cast<const uint8_t*>(frame.data()));
    platform::KeyTable[platform::SCAN_A].store(0);
    raster::forced_flare_level = -1;
    return 0;
}
