// The flash and the fade.
#include "intro/post_effects.h"

#include <algorithm>
#include <cmath>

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

void apply_flash(int32_t level, uint8_t* picture, const ProductTable& products) {
    const uint32_t gain = uint32_t(std::clamp(level, 0, 255)), keep = 255 - gain;
    for (int32_t y = EFFECT_FIRST_ROW; y < EFFECT_END_ROW; ++y) {
        uint8_t* p = picture + y * display::FRAME_PITCH;
        // Both products are at most 255 × 255 together, so v stays a byte.
        uint32_t v = 0;
        for (int32_t x = 0; x < FLASH_COLUMNS; ++x, p += 4) {
            v = (products(gain, p[0]) + products(keep, v)) >> 8;
            p[0] = uint8_t(std::min<uint32_t>(p[0] + v, 255));
            p[1] = uint8_t(std::min<uint32_t>(p[1] + v, 255));
            p[2] = uint8_t(std::min<uint32_t>(p[2] + v, 255));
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
