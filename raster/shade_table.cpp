// Texture shading tables, in fog mode and in light mode.
#include "raster/shade_table.h"

#include <algorithm>

namespace raster {

namespace {

uint32_t pixel(int red, int green, int blue) {
    auto clamp = [](int x) { return uint32_t(std::clamp(x, 0, 255)); };
    return clamp(red) << 16 | clamp(green) << 8 | clamp(blue);
}

}  // namespace

void build_shade_table(const uint8_t* palette, uint32_t* table, uint32_t shade_mode,
                       const std::array<uint8_t, 4>& fog_colour) {
    if (shade_mode == SHADE_MODE_FOG) {
        // Each palette colour blends toward the fog colour as the level falls.
        // The three components of one level take the consecutive weights
        // s = 3L, 3L + 1, 3L + 2 out of 768; both ends are lifted by 1.5.
        int a[256][3];
        for (int p = 0; p < 256; ++p) {
            for (int c = 0; c < 3; ++c) a[p][c] = (6 * palette[3 * p + c]) >> 2;
        }
        const int fog[3] = {fog_colour[0], fog_colour[1], fog_colour[2]};
        for (int level = 0; level < 256; ++level) {
            int s[3], fog_part[3];
            for (int c = 0; c < 3; ++c) {
                s[c] = 3 * level + c;
                fog_part[c] = fog[c] * (768 - s[c]);
            }
            uint32_t* row = table + level * 256;
            for (int p = 0; p < 256; ++p) {
                int x[3];
                for (int c = 0; c < 3; ++c) x[c] = (6 * ((a[p][c] * s[c] + fog_part[c]) / 768)) >> 2;
                row[p] = pixel(x[0], x[1], x[2]);
            }
        }
    } else {
        // The palette colour scaled by the level, lifted by a quarter of it:
        // level 64 brings a 6-bit value to 8 bits plus 16, higher levels burn to white.
        for (int level = 0; level < 256; ++level) {
            uint32_t* row = table + level * 256;
            for (int p = 0; p < 256; ++p) {
                int x[3];
                for (int c = 0; c < 3; ++c) x[c] = ((palette[3 * p + c] * level) >> 4) + (level >> 2);
                row[p] = pixel(x[0], x[1], x[2]);
            }
        }
    }
}

}  // namespace raster
