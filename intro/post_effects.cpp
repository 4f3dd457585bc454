// The flash and the fade.
#include "intro/post_effects.h"

#include <algorithm>
#include <cmath>

#include "display/present.h"
#include "intro/row_lanes.h"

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

// Eight rows at a time (intro/row_lanes.h): every 8 × 8 block of pixels is
// turned into columns of eight rows' blue, filtered column after column,
// turned back and added to the pixels with a saturating byte add. The last
// seven columns run row by row through the table.
namespace {
constexpr int32_t BLOCK_COLUMNS = 8;
static_assert((EFFECT_END_ROW - EFFECT_FIRST_ROW) % row_lanes::LANES == 0,
              "the view is whole groups of rows");
}  // namespace

void apply_flash(int32_t level, uint8_t* picture, const ProductTable& products) {
    const uint32_t gain = uint32_t(std::clamp(level, 0, 255)), keep = 255 - gain;
    const __m128i g = _mm_set1_epi16(int16_t(gain)), k = _mm_set1_epi16(int16_t(keep));
    const __m128i zero = _mm_setzero_si128();
    constexpr int32_t BLOCKED = FLASH_COLUMNS / BLOCK_COLUMNS * BLOCK_COLUMNS;
    constexpr int32_t GROUP_ROWS = row_lanes::LANES;
    for (int32_t y0 = EFFECT_FIRST_ROW; y0 < EFFECT_END_ROW; y0 += GROUP_ROWS) {
        uint8_t* rows = picture + y0 * display::FRAME_PITCH;
        __m128i v = zero;
        for (int32_t x = 0; x < BLOCKED; x += BLOCK_COLUMNS) {
            __m128i m[GROUP_ROWS];
            for (int32_t r = 0; r < GROUP_ROWS; ++r)
                m[r] = row_lanes::pixel_bytes(rows + r * display::FRAME_PITCH + x * 4, 0);
            row_lanes::transpose_8x8(m);
            for (int32_t c = 0; c < BLOCK_COLUMNS; ++c) m[c] = v = row_lanes::filter_step(g, k, m[c], v);
            row_lanes::transpose_8x8(m);
            for (int32_t r = 0; r < GROUP_ROWS; ++r) {
                auto* p = reinterpret_cast<__m128i*>(rows + r * display::FRAME_PITCH + x * 4);
                const __m128i lo = row_lanes::spread_rgb(_mm_unpacklo_epi16(m[r], zero));
                const __m128i hi = row_lanes::spread_rgb(_mm_unpackhi_epi16(m[r], zero));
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
