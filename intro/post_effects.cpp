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

// Eight or sixteen rows at a time (intro/row_lanes.h): every 8 × 8 block of
// pixels is turned into columns of the rows' blue, filtered column after
// column, turned back and added to the pixels with a saturating byte add.
// The last block takes in column 319 and adds nothing to it. The products
// are multiplies, the same numbers as the table's.
namespace {

using namespace row_lanes;
constexpr int32_t BLOCKS = display::FRAME_WIDTH / LANES;
static_assert(FLASH_COLUMNS == display::FRAME_WIDTH - 1, "the last block leaves its last column");
static_assert((EFFECT_END_ROW - EFFECT_FIRST_ROW) % LANES == 0, "the view is whole groups of rows");

void flash_rows_8(uint8_t* rows, uint32_t gain) {
    const __m128i g = _mm_set1_epi16(int16_t(gain)), k = _mm_set1_epi16(int16_t(255 - gain));
    const __m128i zero = _mm_setzero_si128();
    const __m128i not_last = _mm_setr_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
    __m128i v = zero;
    for (int32_t b = 0; b < BLOCKS; ++b) {
        const int32_t x = b * LANES;
        __m128i m[LANES];
        for (int32_t r = 0; r < LANES; ++r) m[r] = pixel_bytes(rows + r * display::FRAME_PITCH + x * 4, 0);
        transpose_8x8(m);
        for (int32_t c = 0; c < LANES; ++c) m[c] = v = filter_step(g, k, m[c], v);
        transpose_8x8(m);
        for (int32_t r = 0; r < LANES; ++r) {
            const __m128i add = b == BLOCKS - 1 ? _mm_and_si128(m[r], not_last) : m[r];
            auto* p = reinterpret_cast<__m128i*>(rows + r * display::FRAME_PITCH + x * 4);
            const __m128i lo = spread_rgb(_mm_unpacklo_epi16(add, zero));
            const __m128i hi = spread_rgb(_mm_unpackhi_epi16(add, zero));
            _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), lo));
            _mm_storeu_si128(p + 1, _mm_adds_epu8(_mm_loadu_si128(p + 1), hi));
        }
    }
}

constexpr int32_t PAIR_ROWS = 2 * LANES;

[[ROW_LANES_AVX2]] void flash_rows_16(uint8_t* rows, uint32_t gain) {
    const __m256i g = _mm256_set1_epi16(int16_t(gain)), k = _mm256_set1_epi16(int16_t(255 - gain));
    const __m256i not_last = _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, 0);
    constexpr int32_t HIGH = LANES * display::FRAME_PITCH;  // from row r to row r + 8
    __m256i v = _mm256_setzero_si256();
    for (int32_t b = 0; b < BLOCKS; ++b) {
        const int32_t x = b * LANES;
        __m256i m[LANES];
        for (int32_t r = 0; r < LANES; ++r) {
            const uint8_t* p = rows + r * display::FRAME_PITCH + x * 4;
            m[r] = pixel_blues(p, p + HIGH);
        }
        transpose_8x8(m);
        for (int32_t c = 0; c < LANES; ++c) m[c] = v = filter_step(g, k, m[c], v);
        transpose_8x8(m);
        for (int32_t r = 0; r < LANES; ++r) {
            const __m256i add = b == BLOCKS - 1 ? _mm256_and_si256(m[r], not_last) : m[r];
            // Columns 0..3 and 4..7 of rows r (low halves) and r + 8 (high).
            const __m256i lo = spread_rgb<false>(add), hi = spread_rgb<true>(add);
            auto* p = reinterpret_cast<__m256i*>(rows + r * display::FRAME_PITCH + x * 4);
            auto* q = reinterpret_cast<__m256i*>(rows + r * display::FRAME_PITCH + HIGH + x * 4);
            _mm256_storeu_si256(
                p, _mm256_adds_epu8(_mm256_loadu_si256(p), _mm256_permute2x128_si256(lo, hi, 0x20)));
            _mm256_storeu_si256(
                q, _mm256_adds_epu8(_mm256_loadu_si256(q), _mm256_permute2x128_si256(lo, hi, 0x31)));
        }
    }
}

const bool flash_avx2 = __builtin_cpu_supports("avx2");

}  // namespace

void apply_flash(int32_t level, uint8_t* picture, const ProductTable&) {
    const uint32_t gain = uint32_t(std::clamp(level, 0, 255));
    int32_t y = EFFECT_FIRST_ROW;
    if (flash_avx2) {
        for (; y + PAIR_ROWS <= EFFECT_END_ROW; y += PAIR_ROWS)
            flash_rows_16(picture + y * display::FRAME_PITCH, gain);
    }
    for (; y < EFFECT_END_ROW; y += LANES) flash_rows_8(picture + y * display::FRAME_PITCH, gain);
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
