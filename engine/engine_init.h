// Engine start-up: the constant tables, the flares and the view set-up.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_state.h"
#include "platform/memory.h"

namespace engine {

// 4,096 bytes of conventional memory through which file data passes.
constexpr uint32_t TRANSFER_BUFFER_BYTES = 4096;
extern platform::LowBlock transfer_buffer;

// 256 pixels 0x00RRGGBB for flat-colour faces: red 120 i / 256, green
// 110 i / 256, blue 130 i / 256, each to the nearest integer.
extern std::array<uint32_t, 256> flat_colour_ramp;

// Resets `state` and gives zoom, light_gain, light_depth and colour_depth
// their start values; takes the transfer buffer, queries the VBE, builds
// the inverse-square-root table and the flare maps. False when its memory
// cannot be had (the tables that need it are then not built).
bool engine_init(EngineState& state);

// After all scenes are loaded: shading tables of every texture (shade_mode
// and fog_colour set before), the reciprocal table, `flares` flares at
// random positions (at most FLARE_CAPACITY), the flat-colour ramp.
void engine_prepare(EngineState& state, uint32_t flares);

// View fields of mode 0 (320 × 200, VGA mode 13h) or 1 (320 × 240, the best
// display mode found), and the display switched to it.
void view_setup(EngineState& state, uint32_t mode);

}  // namespace engine
