// The flare intensity maps: one radial profile at six sizes.
#include <cmath>

#include "raster/flares.h"

namespace raster {

uint8_t* flare_maps = nullptr;
int32_t forced_flare_level = -1;

void build_flare_map(uint8_t* map, uint32_t R, uint32_t r) {
    const int half = int(R);
    const float texel = float(r) / 4.0f;  // the profile falls by 1 per r/4 texels
    for (int y = -half; y < half; ++y) {
        uint8_t* row = map + uint32_t(y + half) * FLARE_MAP_PITCH;
        for (int x = -half; x < half; ++x) {
            float d = std::sqrt(float(x * x + y * y));
            float t = 17.0f - d / texel;
            if (t < 0.0f) t = 0.0f;
            // t⁵/10000 + 2t: 176 at the centre, 2 at distance R, 0 in the corners.
            float value = 4.0f * (t * t * t * t * t / 40000.0f + t / 2.0f);
            long v = std::lrint(value);
            row[x + half] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

void build_flare_maps(uint8_t* block) {
    for (const FlareMapLevel& level : FLARE_MAP_LEVELS) {
        build_flare_map(block + level.offset, level.half_size, level.radius);
    }
    // The centre byte of the 8 × 8 map is halved: 88 instead of 176.
    const FlareMapLevel& smallest = FLARE_MAP_LEVELS[FLARE_LEVELS - 1];
    uint8_t& centre = block[smallest.offset + smallest.half_size * FLARE_MAP_PITCH + smallest.half_size];
    centre = uint8_t(centre >> 1);
    flare_maps = block;
}

}  // namespace raster
