// The frame's post-effects: the glow flash and the fade towards white, both
// on rows 20..219 of a 320 × 240 picture of 4-byte pixels.
#pragma once

#include <array>
#include <cstdint>

#include "intro/product_table.h"

namespace intro {

// First and one-past-last row of the 3D view, the only rows the effects touch.
constexpr int32_t EFFECT_FIRST_ROW = 20;
constexpr int32_t EFFECT_END_ROW = 220;
// The flash leaves the last column as it is.
constexpr int32_t FLASH_COLUMNS = 319;

// Fade strength by fade level: (1 − sin((256 − k) π / 512))⁴ × 65,536,
// 0 for k ≤ 53 and 63,942 at 255. Built once at start-up.
extern std::array<int32_t, 256> FadeCurve;
// The fade's per-channel lookup, rebuilt in every frame that fades.
extern std::array<uint8_t, 256> FadeTable;

void compute_fade_curve();

// Adds to every pixel of rows 20..219, columns 0..318, a one-sided glow of
// the row's blue channel: v = (L × blue + (255 − L) × v) ÷ 256 from the left,
// v added to blue, green and red (each clamped at 255). level 1..255. The
// products are those of the table, taken by multiplies.
void apply_flash(int32_t level, uint8_t* picture, const ProductTable& products);

// Moves every channel of rows 20..219 towards 255 by FadeCurve[level] / 65,536
// of its distance; byte 3 becomes 0. level 1..255.
void apply_fade(int32_t level, uint8_t* picture);

}  // namespace intro
