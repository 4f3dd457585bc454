// Texture shading tables: (light level, palette index) to a finished pixel.
#pragma once

#include <array>
#include <cstdint>

namespace raster {

constexpr uint32_t SHADE_LEVELS = 256;
constexpr uint32_t SHADE_TABLE_ENTRIES = 256 * 256;  // entry L × 256 + P
constexpr uint32_t SHADE_MODE_FOG = 1;               // any other value: light mode

// Fills the 65,536 pixels (0x00RRGGBB) of `table` from the 256-colour
// 6-bit `palette`, in `shade_mode` (the engine's) toward `fog_colour` (red,
// green, blue, 0) or white.
void build_shade_table(const uint8_t* palette, uint32_t* table, uint32_t shade_mode,
                       const std::array<uint8_t, 4>& fog_colour);

}  // namespace raster
