// Texture shading tables: (light level, palette index) to a finished pixel.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace raster {

constexpr uint32_t SHADE_LEVELS = 256;
constexpr uint32_t SHADE_TABLE_ENTRIES = 256 * 256;   // entry L × 256 + P
constexpr uint32_t SHADE_MODE_FOG = 1;                // any other value: light mode

// Fills the 65,536 pixels (0x00RRGGBB) of `table` from the 256-colour
// 6-bit `palette`, in the state's shade_mode toward its fog_colour or white.
void build_shade_table(const uint8_t* palette, uint32_t* table, const engine::EngineState& state);

}  // namespace raster
