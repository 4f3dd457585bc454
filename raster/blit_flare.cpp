// The flare drawer: one map level added into the blue channel.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "raster/fillers.h"
#include "raster/flares.h"
#include "raster/saturate.h"

namespace raster {


FlareView flare_view = {0, 0, FRAME_WIDTH, FRAME_HEIGHT, FRAME_WIDTH - 1, FRAME_HEIGHT - 1};

namespace {

// Map rows past the block read as this empty row.
constexpr uint8_t EMPTY_ROW[FLARE_MAP_PITCH] = {};

int32_t nearest_within(float f, int32_t lo, int32_t hi) {
    if (!std::isfinite(f)) return lo;
    return int32_t(std::clamp(std::lrint(f), long(lo), long(hi)));
}

bool finite(float f) { return std::isfinite(f); }

}  // namespace

void set_flare_view(const std::array<float, 4>& r) {
    FlareView& v = flare_view;
    v.xmin = nearest_within(r[0], 0, FRAME_WIDTH);
    v.xmax = nearest_within(r[1], v.xmin, FRAME_WIDTH);
    v.ymin = nearest_within(r[2], 0, FRAME_HEIGHT);
    v.ymax = nearest_within(r[3], v.ymin, FRAME_HEIGHT);
    v.xmax1 = nearest_within(r[1] - 1.0f, v.xmin - 1, v.xmax - 1);
    v.ymax1 = nearest_within(r[3] - 1.0f, v.ymin - 1, v.ymax - 1);
}

uint32_t flare_level_index(float k) {
    if (forced_flare_level != -1) return std::min(uint32_t(forced_flare_level), FLARE_LEVEL_INDICES - 1);
    // As an unsigned value: a negative k selects the smallest map.
    return std::min(uint32_t(trunc_i32(k * 65536.0f)) >> 17, FLARE_LEVEL_INDICES - 1);
}

void blit_flare(float sx, float sy, float h, float k, uint32_t* frame) {
    if (!finite(sx) || !finite(sy) || !finite(h) || !finite(k)) return;
    if (std::fabs(h) > FLARE_SIZE_LIMIT || std::fabs(sx) > FLARE_CENTRE_LIMIT ||
        std::fabs(sy) > FLARE_CENTRE_LIMIT) {
        return;
    }
    const FlareView& v = flare_view;

    if (!flare_maps) return;
    uint32_t level_index = flare_level_index(k);
    uint32_t map_offset = flare_level_offsets[level_index];
    float step = k * flare_level_scales[level_index];   // map texels per pixel
    uint32_t step16 = uint32_t(fixed16(step));

    float x0 = sx - h, y0 = sy - h, x1 = sx + h, y1 = sy + h;
    // |centre| ≤ 2^30 and h ≤ 2^23 keep these within 32 bits.
    int32_t X0 = int32_t(x0), Y0 = int32_t(y0), X1 = int32_t(x1), Y1 = int32_t(y1);
    if (Y1 < v.ymin || Y0 > v.ymax1 || X1 < v.xmin || X0 > v.xmax1) return;

    // Map position of the first pixel, 16.16; the accumulators wrap on purpose.
    uint32_t s = uint32_t(fixed16((float(X0) - x0) * step));
    uint32_t t = uint32_t(fixed16((float(Y0) - y0) * step));
    if (X0 <= v.xmin) {
        s += uint32_t(uint64_t(int64_t(v.xmin) - X0) * step16);
        X0 = v.xmin;
    }
    if (X1 >= v.xmax) X1 = v.xmax;
    if (Y0 <= v.ymin) {
        t += uint32_t(uint64_t(int64_t(v.ymin) - Y0) * step16);
        Y0 = v.ymin;
    }
    if (Y1 >= v.ymax) Y1 = v.ymax;
    if (X1 <= X0 || Y1 <= Y0) return;

    // Pixel (X, Y) samples the map at the screen point (X + 1, Y + 1).
    s += step16;
    uint8_t* pixel_row = reinterpret_cast<uint8_t*>(frame + Y0 * FRAME_WIDTH + X0);
    for (int32_t y = Y0; y < Y1; ++y, pixel_row += FRAME_WIDTH * 4) {
        t += step16;
        // Columns wrap every 256 texels; rows past the maps read as empty.
        uint64_t row_offset = uint64_t(map_offset) + uint64_t(t >> 16) * FLARE_MAP_PITCH;
        const uint8_t* map_row = row_offset < FLARE_MAPS_USED_BYTES ? flare_maps + row_offset : EMPTY_ROW;
        uint32_t s_run = s;
        int32_t width = X1 - X0, x = 0;
        // Four pixels at a time: the map bytes go into byte 0 (blue) of each
        // lane, and a saturating add of bytes leaves the other channels.
        for (; x + 4 <= width; x += 4) {
            uint32_t m0 = map_row[(s_run >> 16) & 0xFFu];
            uint32_t m1 = map_row[((s_run + step16) >> 16) & 0xFFu];
            uint32_t m2 = map_row[((s_run + 2 * step16) >> 16) & 0xFFu];
            uint32_t m3 = map_row[((s_run + 3 * step16) >> 16) & 0xFFu];
            s_run += 4 * step16;
            __m128i map = _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(m0 | uint64_t(m1) << 32)),
                                             _mm_cvtsi64_si128(int64_t(m2 | uint64_t(m3) << 32)));
            __m128i* at = reinterpret_cast<__m128i*>(pixel_row + 4 * x);
            _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), map));
        }
        for (uint8_t* blue = pixel_row + 4 * x; x < width; ++x, blue += 4) {   // byte 0 of each pixel
            uint32_t sum = uint32_t(*blue) + map_row[(s_run >> 16) & 0xFFu];
            *blue = uint8_t(std::min(sum, 255u));
            s_run += step16;
        }
    }
}

}  // namespace raster
