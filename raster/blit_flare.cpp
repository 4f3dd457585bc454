// The flare drawer: one map level added into the blue channel.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "raster/coverage.h"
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

// The light the flares of a near-to-far pass add to the blue bytes, kept
// until the pass ends: saturating adds of non-negative values give the same
// sum in any order, so a flare adds its light where no nearer opaque
// primitive covers the pixel, and the sum goes onto whatever the farther
// ones leave there. Each row's [from, to) holds all its non-zero sums.
struct FlareLight {
    uint8_t sums[FRAME_HEIGHT][FRAME_WIDTH];
    int16_t from[FRAME_HEIGHT];
    int16_t to[FRAME_HEIGHT];
};
FlareLight flare_light = [] {
    FlareLight l{};
    for (int16_t& f : l.from) f = FRAME_WIDTH;
    return l;
}();

// The map byte at column s (16.16) of a map row; columns wrap every 256.
inline uint32_t map_byte(const uint8_t* map_row, uint32_t s) { return map_row[(s >> 16) & 0xFFu]; }

// Adds the map bytes of pixels [a, b) of row y to the sums, the first at
// column s of the map row.
void add_light(int32_t y, int32_t a, int32_t b, const uint8_t* map_row, uint32_t s, uint32_t step16) {
    FlareLight& f = flare_light;
    uint8_t* sum = f.sums[y];
    int32_t x = a;
    // Eight pixels at a time, with a saturating add of bytes.
    for (; x + 8 <= b; x += 8) {
        uint64_t m = 0;
        for (int i = 0; i < 8; ++i) {
            m |= uint64_t(map_byte(map_row, s)) << (8 * i);
            s += step16;
        }
        __m128i at = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sum + x));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(sum + x),
                         _mm_adds_epu8(at, _mm_cvtsi64_si128(int64_t(m))));
    }
    for (; x < b; ++x, s += step16) sum[x] = uint8_t(std::min(uint32_t(sum[x]) + map_byte(map_row, s), 255u));
    f.from[y] = int16_t(std::min(int32_t(f.from[y]), a));
    f.to[y] = int16_t(std::max(int32_t(f.to[y]), b));
}

// ---- AVX-512 with byte permutes (VBMI): 64 pixels of a row at a time.
// The map columns of 64 pixels come from 16.16 positions in four vectors
// of 32-bit lanes (the same wrapping additions), their bytes 2 picked out
// by byte permutes, and the 256-byte map row looked up by two 128-byte
// permutes chosen by bit 7 of the column.

#define VBMI_TARGET gnu::target("avx512f,avx512bw,avx512vbmi")

// GCC 12 warns of the undefined source its own AVX-512 headers give some
// of these instructions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// A 16.16 position's column is its byte 2 (columns wrap every 256): byte
// 2 of each 32-bit lane of two vectors, the first's to bytes 0..15 and the
// second's to 16..31, and again to 32..63.
alignas(64) constexpr std::array<uint8_t, 64> COLUMN_BYTES = [] {
    std::array<uint8_t, 64> t{};
    for (uint32_t j = 0; j < 64; ++j) t[j] = uint8_t(4 * (j % 32) + 2);
    return t;
}();

struct MapRow {
    __m512i quarter[4];  // bytes 0..63, 64..127, 128..191, 192..255
};

[[VBMI_TARGET]] inline MapRow load_map_row(const uint8_t* row) {
    return {{_mm512_loadu_si512(row), _mm512_loadu_si512(row + 64), _mm512_loadu_si512(row + 128),
             _mm512_loadu_si512(row + 192)}};
}

// The map bytes of 64 pixels whose positions are s, s + step, ...; s moves
// on by 64 steps.
[[VBMI_TARGET]] inline __m512i map_bytes64(const MapRow& m, __m512i& s, __m512i step16x16) {
    const __m512i pick = _mm512_load_si512(COLUMN_BYTES.data());
    __m512i s1 = _mm512_add_epi32(s, step16x16);
    __m512i s2 = _mm512_add_epi32(s1, step16x16);
    __m512i s3 = _mm512_add_epi32(s2, step16x16);
    __m512i low = _mm512_permutex2var_epi8(s, pick, s1);
    __m512i high = _mm512_permutex2var_epi8(s2, pick, s3);
    __m512i column = _mm512_mask_blend_epi8(0xFFFFFFFF00000000u, low, high);
    s = _mm512_add_epi32(s3, step16x16);
    __m512i first = _mm512_permutex2var_epi8(m.quarter[0], column, m.quarter[1]);
    __m512i second = _mm512_permutex2var_epi8(m.quarter[2], column, m.quarter[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(column), first, second);
}

// The 16.16 positions of pixels 0..15 from s, and 16 steps.
[[VBMI_TARGET]] inline __m512i positions16(uint32_t s, uint32_t step16) {
    __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m512i steps = _mm512_mullo_epi32(lanes, _mm512_set1_epi32(int32_t(step16)));
    return _mm512_add_epi32(_mm512_set1_epi32(int32_t(s)), steps);
}

// The `width` pixels of a row from pixel_row, into their blue bytes.
[[VBMI_TARGET]] void add_row_vbmi(uint8_t* pixel_row, int32_t width, const uint8_t* map_row, uint32_t s,
                                  uint32_t step16) {
    MapRow m = load_map_row(map_row);
    __m512i at = positions16(s, step16), step = _mm512_set1_epi32(int32_t(step16 * 16));
    for (int32_t x = 0; x < width; x += 64) {
        __m512i bytes = map_bytes64(m, at, step);
        // Sixteen bytes at a time widened into the blue bytes of 16 pixels.
        const __m128i parts[4] = {_mm512_extracti32x4_epi32(bytes, 0), _mm512_extracti32x4_epi32(bytes, 1),
                                  _mm512_extracti32x4_epi32(bytes, 2), _mm512_extracti32x4_epi32(bytes, 3)};
        for (int32_t q = 0; q < 4 && x + 16 * q < width; ++q) {
            __mmask16 in = __mmask16(0xFFFFu >> (16 - std::min(16, width - x - 16 * q)));
            uint8_t* p = pixel_row + 4 * (x + 16 * q);
            __m512i now = _mm512_maskz_loadu_epi32(in, p);
            _mm512_mask_storeu_epi32(p, in, _mm512_adds_epu8(now, _mm512_cvtepu8_epi32(parts[q])));
        }
    }
}

// Row y, pixels [x0, x1), into the sums, where the coverage leaves them open.
[[VBMI_TARGET]] void add_light_vbmi(int32_t y, int32_t x0, int32_t x1, const uint8_t* map_row, uint32_t s,
                                    uint32_t step16) {
    FlareLight& f = flare_light;
    MapRow m = load_map_row(map_row);
    __m512i at = positions16(s, step16), step = _mm512_set1_epi32(int32_t(step16 * 16));
    const uint64_t* covered = coverage.rows[y];
    uint8_t* sum = f.sums[y];
    for (int32_t x = x0; x < x1; x += 64) {
        __m512i bytes = map_bytes64(m, at, step);
        uint64_t open = ~bits_from(covered, x) & low_bits(std::min(64, x1 - x));
        __m512i now = _mm512_maskz_loadu_epi8(open, sum + x);
        _mm512_mask_storeu_epi8(sum + x, open, _mm512_adds_epu8(now, bytes));
    }
    f.from[y] = int16_t(std::min(int32_t(f.from[y]), x0));
    f.to[y] = int16_t(std::max(int32_t(f.to[y]), x1));
}

#pragma GCC diagnostic pop

bool has_vbmi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}
const bool vbmi_present = has_vbmi();
bool vbmi_rows = vbmi_present;

}  // namespace

bool flare_rows_use_vbmi() { return vbmi_rows; }
void set_flare_rows_vbmi(bool on) { vbmi_rows = on && vbmi_present; }

void flare_light_add(uint32_t* frame) {
    FlareLight& f = flare_light;
    for (int32_t y = 0; y < FRAME_HEIGHT; ++y) {
        int32_t a = f.from[y], b = f.to[y];
        if (b <= a) continue;
        uint8_t* sum = f.sums[y];
        uint8_t* pixel = reinterpret_cast<uint8_t*>(frame + y * FRAME_WIDTH);
        int32_t x = a;
        // Sixteen sums at a time, each widened into the blue byte of its pixel.
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= b; x += 16) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + x));
            __m128i lo = _mm_unpacklo_epi8(s, zero), hi = _mm_unpackhi_epi8(s, zero);
            __m128i quads[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
            for (int i = 0; i < 4; ++i) {
                __m128i* at = reinterpret_cast<__m128i*>(pixel + 4 * (x + 4 * i));
                _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), quads[i]));
            }
        }
        for (; x < b; ++x) pixel[4 * x] = uint8_t(std::min(uint32_t(pixel[4 * x]) + sum[x], 255u));
        std::memset(sum + a, 0, size_t(b - a));
        f.from[y] = FRAME_WIDTH;
        f.to[y] = 0;
    }
}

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
    float step = k * flare_level_scales[level_index];  // map texels per pixel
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
    if (coverage.on) {
        for (int32_t y = Y0; y < Y1; ++y) {
            t += step16;
            uint64_t row_offset = uint64_t(map_offset) + uint64_t(t >> 16) * FLARE_MAP_PITCH;
            if (row_offset >= FLARE_MAPS_USED_BYTES) continue;  // rows past the maps add nothing
            const uint8_t* map_row = flare_maps + row_offset;
            if (vbmi_rows) {
                add_light_vbmi(y, X0, X1, map_row, s, step16);
                continue;
            }
            for_each_open_run(y, X0, X1, [&](int32_t a, int32_t b) {
                add_light(y, a, b, map_row, s + uint32_t(a - X0) * step16, step16);
            });
        }
        return;
    }
    uint8_t* pixel_row = reinterpret_cast<uint8_t*>(frame + Y0 * FRAME_WIDTH + X0);
    for (int32_t y = Y0; y < Y1; ++y, pixel_row += FRAME_WIDTH * 4) {
        t += step16;
        // Columns wrap every 256 texels; rows past the maps read as empty.
        uint64_t row_offset = uint64_t(map_offset) + uint64_t(t >> 16) * FLARE_MAP_PITCH;
        const uint8_t* map_row = row_offset < FLARE_MAPS_USED_BYTES ? flare_maps + row_offset : EMPTY_ROW;
        uint32_t s_run = s;
        int32_t width = X1 - X0, x = 0;
        if (vbmi_rows) {
            add_row_vbmi(pixel_row, width, map_row, s, step16);
            continue;
        }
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
        for (uint8_t* blue = pixel_row + 4 * x; x < width; ++x, blue += 4) {  // byte 0 of each pixel
            uint32_t sum = uint32_t(*blue) + map_row[(s_run >> 16) & 0xFFu];
            *blue = uint8_t(std::min(sum, 255u));
            s_run += step16;
        }
    }
}

}  // namespace raster
