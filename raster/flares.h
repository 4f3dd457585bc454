// Flares: the six pre-shrunk intensity maps, the level tables, and the
// blit of one flare into the frame.
#pragma once

#include <array>
#include <cstdint>

namespace raster {

// FlareMaps: one block with rows of 256 bytes holding six square maps, each
// starting at column 0 of its first row; 504 rows in all.
constexpr uint32_t FLARE_MAP_PITCH = 256;
constexpr uint32_t FLARE_LEVELS = 6;
constexpr uint32_t FLARE_MAPS_USED_BYTES = 504 * FLARE_MAP_PITCH;
// Reserved for the block, whose start is then moved up to a 64 KiB boundary.
constexpr uint32_t FLARE_MAPS_RESERVE_BYTES = 192 * 1024;

struct FlareMapLevel {
    uint32_t half_size;   // R: centre to edge; the map is 2R × 2R
    uint32_t radius;      // r: the radius parameter of the profile
    uint32_t offset;      // byte offset in FlareMaps
};
constexpr std::array<FlareMapLevel, FLARE_LEVELS> FLARE_MAP_LEVELS = {{
    {128, 32, 0},
    {64, 16, 65536},
    {32, 8, 98304},
    {16, 4, 114688},
    {8, 2, 122880},
    {4, 1, 126976},
}};

// The block of maps (64 KiB aligned), null until build_flare_maps.
extern uint8_t* flare_maps;

// Fills the 2R × 2R map that starts at `map` (row pitch 256) with the
// radial profile of radius parameter r.
void build_flare_map(uint8_t* map, uint32_t R, uint32_t r);

// Builds all six maps into `block` (at least FLARE_MAPS_USED_BYTES, 64 KiB
// aligned), halves the centre byte of the smallest and sets flare_maps.
void build_flare_maps(uint8_t* block);

// Level selection, indexed by a level index 0..63: the map of level
// min(5, floor(log2(i + 1))) and its scale 2^−level.
constexpr uint32_t FLARE_LEVEL_INDICES = 64;

constexpr uint32_t flare_level_of_index(uint32_t i) {
    uint32_t level = 0;
    while (level < FLARE_LEVELS - 1 && (i + 1) >> (level + 1) != 0) ++level;
    return level;
}

constexpr std::array<uint32_t, FLARE_LEVEL_INDICES> make_flare_level_offsets() {
    std::array<uint32_t, FLARE_LEVEL_INDICES> t{};
    for (uint32_t i = 0; i < FLARE_LEVEL_INDICES; ++i) t[i] = FLARE_MAP_LEVELS[flare_level_of_index(i)].offset;
    return t;
}

constexpr std::array<float, FLARE_LEVEL_INDICES> make_flare_level_scales() {
    std::array<float, FLARE_LEVEL_INDICES> t{};
    for (uint32_t i = 0; i < FLARE_LEVEL_INDICES; ++i) t[i] = 1.0f / float(1u << flare_level_of_index(i));
    return t;
}

constexpr std::array<uint32_t, FLARE_LEVEL_INDICES> flare_level_offsets = make_flare_level_offsets();
constexpr std::array<float, FLARE_LEVEL_INDICES> flare_level_scales = make_flare_level_scales();

// −1 (automatic) or the level index every flare is drawn with; set by the
// engine's logic step from the keys Z, X, C, V, B, N.
extern int32_t forced_flare_level;

// The drawing of one flare (blit_flare) is declared here with the renderer.

}  // namespace raster
