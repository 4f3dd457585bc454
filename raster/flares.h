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
    uint32_t half_size;  // R: centre to edge; the map is 2R × 2R
    uint32_t radius;     // r: the radius parameter of the profile
    uint32_t offset;     // byte offset in FlareMaps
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
    for (uint32_t i = 0; i < FLARE_LEVEL_INDICES; ++i)
        t[i] = FLARE_MAP_LEVELS[flare_level_of_index(i)].offset;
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

// The view limits of the flare drawer: view_rect (xmin, xmax, ymin, ymax)
// rounded to integers, and xmax − 1, ymax − 1; set once per frame. They
// always lie inside the 320 × 240 frame.
struct FlareView {
    int32_t xmin, ymin, xmax, ymax, xmax1, ymax1;
};
extern FlareView flare_view;
void set_flare_view(const std::array<float, 4>& view_rect);

// Flares with a half-size beyond this or a centre beyond FLARE_CENTRE_LIMIT
// (pixels), or any value that is not finite, are not drawn: a flare just
// in front of the camera plane projects to such sizes.
constexpr float FLARE_SIZE_LIMIT = 8388608.0f;       // 2^23
constexpr float FLARE_CENTRE_LIMIT = 1073741824.0f;  // 2^30

// The level index (0..63) a flare with k level-0 texels per pixel is
// drawn with: about k / 2, or the forced level.
uint32_t flare_level_index(float k);

// Adds one flare to the blue bytes of the 320 × 240 `frame`, saturating at
// 255: the square of side 2h around the screen centre (sx, sy), clipped to
// the flare view, from the map level that suits k level-0 texels per pixel
// (or the forced level).
// While the coverage is on, the flare's light goes only to the pixels no
// nearer opaque primitive covers, and into a sum that flare_light_add
// puts onto the frame at the end of the pass.
void blit_flare(float sx, float sy, float h, float k, uint32_t* frame);

// True when the flare rows are drawn 64 pixels at a time with AVX-512 byte
// permutes; false (or a processor without them) draws them pixel by pixel.
// Both ways add the same values.
bool flare_rows_use_vbmi();
void set_flare_rows_vbmi(bool on);

// Adds the light summed by the flares of a near-to-far pass to the blue
// bytes of `frame`, saturating at 255, and clears the sums.
void flare_light_add(uint32_t* frame);

}  // namespace raster
