// The flash and the fade.
#include "intro/post_effects.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "display/present.h"

namespace intro {

std::array<int32_t, 256> FadeCurve;
std::array<uint8_t, 256> FadeTable;

namespace {
constexpr float PI = 3.14159265358979f;
}  // namespace

// Single precision throughout, rounded to nearest with ties to even.
void compute_fade_curve() {
    for (int32_t k = 0; k < 256; ++k) {
        float b = 1.0f - std::sin(float(256 - k) * PI / 512.0f);
        FadeCurve[k] = int32_t(std::lrint(b * b * b * b * 65536.0f));
    }
}

// Eight rows at a time, one row in each 16-bit lane: the filter's chain runs
// along the row, so the rows are what can go side by side. Every 8 × 8 block
// of pixels is turned into columns of eight rows' blue, filtered column after
// column, turned back and added to the pixels with a saturating byte add.
// The products are multiplies: gain × blue + keep × v is at most
// 255 × 255, so the low 16 bits of each lane hold them exactly.
namespace {

inline void transpose_8x8(__m128i r[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Four 32-bit lanes of v (0..255) as v in bytes 0, 1 and 2 of each.
inline __m128i spread_rgb(__m128i v) {
    return _mm_or_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)), _mm_slli_epi32(v, 16));
}

constexpr int32_t GROUP_ROWS = 8;
constexpr int32_t BLOCK_COLUMNS = 8;
static_assert((EFFECT_END_ROW - EFFECT_FIRST_ROW) % GROUP_ROWS == 0, "the view is whole groups of rows");

}  // namespace

void apply_flash(int32_t level, uint8_t* picture, const ProductTable& products) {
    const uint32_t gain = uint32_t(std::clamp(level, 0, 255)), keep = 255 - gain;
    const __m128i g = _mm_set1_epi16(int16_t(gain)), k = _mm_set1_epi16(int16_t(keep));
    const __m128i blue = _mm_set1_epi32(0xFF), zero = _mm_setzero_si128();
    constexpr int32_t BLOCKED = FLASH_COLUMNS / BLOCK_COLUMNS * BLOCK_COLUMNS;
    for (int32_t y0 = EFFECT_FIRST_ROW; y0 < EFFECT_END_ROW; y0 += GROUP_ROWS) {
        uint8_t* rows = picture + y0 * display::FRAME_PITCH;
        __m128i v = zero;
        for (int32_t x = 0; x < BLOCKED; x += BLOCK_COLUMNS) {
            __m128i m[GROUP_ROWS];
            for (int32_t r = 0; r < GROUP_ROWS; ++r) {
                const uint8_t* p = rows + r * display::FRAME_PITCH + x * 4;
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
                m[r] = _mm_packs_epi32(_mm_and_si128(a, blue), _mm_and_si128(b, blue));
            }
            transpose_8x8(m);
            for (int32_t c = 0; c < BLOCK_COLUMNS; ++c) {
                v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(g, m[c]), _mm_mullo_epi16(k, v)), 8);
                m[c] = v;
            }
            transpose_8x8(m);
            for (int32_t r = 0; r < GROUP_ROWS; ++r) {
                auto* p = reinterpret_cast<__m128i*>(rows + r * display::FRAME_PITCH + x * 4);
                const __m128i lo = spread_rgb(_mm_unpacklo_epi16(m[r], zero));
                const __m128i hi = spread_rgb(_mm_unpackhi_epi16(m[r], zero));
                _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), lo));
                _mm_storeu_si128(p + 1, _mm_adds_epu8(_mm_loadu_si128(p + 1), hi));
            }
        }
        // The last few columns row by row, each carrying on its own v.
        alignas(16) uint16_t carried[GROUP_ROWS];
        _mm_store_si128(reinterpret_cast<__m128i*>(carried), v);
        for (int32_t r = 0; r < GROUP_ROWS; ++r) {
            uint8_t* p = rows + r * display::FRAME_PITCH + BLOCKED * 4;
            uint32_t w = carried[r];
            for (int32_t x = BLOCKED; x < FLASH_COLUMNS; ++x, p += 4) {
                w = (products(gain, p[0]) + products(keep, w)) >> 8;
                p[0] = uint8_t(std::min<uint32_t>(p[0] + w, 255));
                p[1] = uint8_t(std::min<uint32_t>(p[1] + w, 255));
                p[2] = uint8_t(std::min<uint32_t>(p[2] + w, 255));
            }
        }
    }
}

void apply_fade(int32_t level, uint8_t* picture) {
    const uint32_t f = uint32_t(FadeCurve[size_t(std::clamp(level, 0, 255))]);
    for (uint32_t i = 0; i < 256; ++i) FadeTable[i] = uint8_t(i + ((255 - i) * f >> 16));
    uint8_t* p = picture + EFFECT_FIRST_ROW * display::FRAME_PITCH;
    uint8_t* end = picture + EFFECT_END_ROW * display::FRAME_PITCH;
    for (; p < end; p += 4) {
        p[0] = FadeTable[p[0]];
        p[1] = FadeTable[p[1]];
        p[2] = FadeTable[p[2]];
        p[3] = 0;
    }
}

}  // namespace intro
