// Engine start-up: constant tables, the flares, the flat-colour ramp and the
// view set-up.
#include "engine/engine_init.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "display/video_modes.h"
#include "engine/vector_math.h"
#include "raster/flares.h"
#include "raster/random.h"
#include "raster/reciprocals.h"
#include "raster/shade_table.h"

namespace engine {

platform::LowBlock transfer_buffer = {nullptr, 0, true};
std::array<uint32_t, 256> flat_colour_ramp;

namespace {

constexpr uint32_t FLARE_MAPS_ALIGN = 65536;
constexpr float FLARE_SIZE = -12.0f;

struct ViewModeRow {
    float width, height, aspect;
};
// Mode 0: 320 × 200 on a 4:3 screen, so pixels are 6/5 as tall as wide.
constexpr ViewModeRow VIEW_MODES[2] = {{320.0f, 200.0f, 5.0f / 6.0f}, {320.0f, 240.0f, 1.0f}};

}  // namespace

bool engine_init(EngineState& state) {
    state = EngineState{};
    state.zoom = 256.0f;
    state.light_gain = 1000.0f;
    state.light_depth = 0.001f;
    state.colour_depth = 0.01f;

    mem_total = platform::high_free();
    // The host's floating-point unit already computes single precision
    // floats with rounding to nearest and all exceptions masked.
    bool ok = true;

    transfer_buffer = platform::alloc_low(TRANSFER_BUFFER_BYTES);
    if (transfer_buffer.failed) {
        transfer_buffer.address = nullptr;
        ok = false;
    }

    display::query_vesa_info();
    inv_sqrt_table_build();

    raster::flare_maps = nullptr;
    platform::HighBlock maps = platform::alloc_high(raster::FLARE_MAPS_RESERVE_BYTES);
    if (maps.failed) {
        ok = false;
    } else {
        uintptr_t start = (uintptr_t(maps.address) + FLARE_MAPS_ALIGN - 1) & ~uintptr_t(FLARE_MAPS_ALIGN - 1);
        raster::build_flare_maps(maps.address + (start - uintptr_t(maps.address)));
    }
    return ok;
}

void engine_prepare(EngineState& state, uint32_t flares) {
    for (uint32_t i = 0; i < state.texture_count && i < TEXTURE_CAPACITY; ++i) {
        const Texture& t = state.textures[i];
        if (t.palette && t.shade_table)
            raster::build_shade_table(t.palette, t.shade_table, state.shade_mode, state.fog_colour);
    }

    raster::build_reciprocal_table();

    state.flare_count = std::min(flares, FLARE_CAPACITY);
    for (uint32_t k = 0; k < state.flare_count; ++k) {
        Flare& f = state.flares[k];
        f = Flare{};
        f.kind = PrimitiveKind::FLARE;
        // Drawn in the order x, y, z: integers −100..99.
        f.position.x = float(int32_t(raster::random_below(200)) - 100);
        f.position.y = float(int32_t(raster::random_below(200)) - 100);
        f.position.z = float(int32_t(raster::random_below(200)) - 100);
        f.size = FLARE_SIZE;
    }

    for (uint32_t i = 0; i < 256; ++i) {
        float f = float(i) / 256.0f;
        uint32_t red = uint32_t(std::lrint(120.0f * f));
        uint32_t green = uint32_t(std::lrint(110.0f * f));
        uint32_t blue = uint32_t(std::lrint(130.0f * f));
        flat_colour_ramp[i] = red << 16 | green << 8 | blue;
    }
}

void view_setup(EngineState& state, uint32_t mode) {
    if (mode > 1) return;  // only the two rows exist
    const ViewModeRow& row = VIEW_MODES[mode];
    state.view_mode = mode;
    state.view_width = row.width;
    state.view_height = row.height;
    state.view_rect = {0.0f, row.width, 0.0f, row.height};
    state.aspect = row.aspect;
    state.near_z = -0.1f;
    state.far_z = -420.0f;
    if (mode == 0) {
        // Mode 13h directly, no search. It is the mode list's 320 × 200 row,
        // so the frame conversion knows which mode is in use.
        display::set_mode13();
    } else {
        display::select_video_mode();
    }
}

}  // namespace engine
