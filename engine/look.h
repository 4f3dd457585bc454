// The intro's look: the picture, the view and the light and fog settings it
// gives the engine. One record, applied by the intro's start-up and taken
// from here by the viewer, the tests, the benchmarks and the display.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_state.h"
#include "raster/fillers.h"

namespace engine {

struct Look {
    int32_t frame_width;  // the FrameBuffer, pixels
    int32_t frame_height;
    int32_t view_top;                   // first row of the 3D view
    int32_t view_bottom;                // one past its last row
    uint32_t shade_mode;                // 1: the shading tables blend towards the fog colour
    std::array<uint8_t, 4> fog_colour;  // red, green, blue, 0
    float light_gain;
    float light_depth;
    float far_z;  // view set-up's default is −420
    uint32_t flares;
    uint32_t view_mode;  // view_setup's mode: 320 × 240 in the best display mode

    // view_rect's top and bottom as the engine takes them.
    constexpr float view_rect_top() const { return float(view_top); }
    constexpr float view_rect_bottom() const { return float(view_bottom); }
    constexpr int32_t view_rows() const { return view_bottom - view_top; }
};

inline constexpr Look INTRO_LOOK = {
    320, 240, 20, 220, 1, {22, 18, 30, 0}, 750.0f, 0.007f, -440.0f, 90, 1,
};

// What the intro writes into the engine before engine_prepare (the shading
// tables are built towards the fog), and after view_setup, which resets the
// view rectangle and the far plane.
inline void set_light_and_fog(EngineState& state, const Look& look = INTRO_LOOK) {
    state.light_gain = look.light_gain;
    state.light_depth = look.light_depth;
    state.shade_mode = look.shade_mode;
    state.fog_colour = look.fog_colour;
}
inline void set_view_rows(EngineState& state, const Look& look = INTRO_LOOK) {
    state.view_rect[2] = look.view_rect_top();
    state.view_rect[3] = look.view_rect_bottom();
}
inline void set_far_plane(EngineState& state, const Look& look = INTRO_LOOK) { state.far_z = look.far_z; }

// The rasterizer draws into the same frame.
static_assert(INTRO_LOOK.frame_width == raster::FRAME_WIDTH &&
              INTRO_LOOK.frame_height == raster::FRAME_HEIGHT);

}  // namespace engine
