// The pixel conversions of the display modes, one function each, from the
// 320 × 240 × 32 frame into gapless rows of the mode's pixels, and the
// instruction set they use. For the conversion's callers, its benchmark
// and its tests.
#pragma once

#include <cstdint>

#include "engine/look.h"

namespace display {

// Output sizes in bytes.
constexpr uint32_t FRAME_PIXEL_COUNT =
    uint32_t(engine::INTRO_LOOK.frame_width * engine::INTRO_LOOK.frame_height);
constexpr uint32_t COPY32_BYTES = FRAME_PIXEL_COUNT * 4;
constexpr uint32_t PACK24_BYTES = FRAME_PIXEL_COUNT * 3;
constexpr uint32_t DOUBLE32_BYTES = 640 * 480 * 4;
constexpr uint32_t DOUBLE24_BYTES = 640 * 480 * 3;
constexpr uint32_t PACK16_BYTES = FRAME_PIXEL_COUNT * 2;
constexpr uint32_t DOUBLE16_BYTES = 640 * 480 * 2;
constexpr uint32_t MODE13_BYTES = 320 * 200;

void convert_copy32(const uint8_t* frame, uint8_t* out);
// B, G, R of each pixel; byte 3 dropped.
void convert_pack24(const uint8_t* frame, uint8_t* out);
// Each pixel as a 2 × 2 square, unchanged or as B, G, R.
void convert_double32(const uint8_t* frame, uint8_t* out);
void convert_double24(const uint8_t* frame, uint8_t* out);
// 5-6-5, little-endian; and doubled.
void convert_pack16(const uint8_t* frame, uint8_t* out);
void convert_double16(const uint8_t* frame, uint8_t* out);
// Rows 20..219 as 3-3-2 palette indices.
void convert_mode13(const uint8_t* frame, uint8_t* out);

// The instructions the conversions use: plain C++, SSE2 (every x86-64),
// SSSE3, AVX2, AVX-512 (F and BW), and AVX-512 with the byte permutes of
// VBMI (mode 13h only; the others use AVX-512 there). Every level writes the
// same bytes. The best level the processor has is chosen at start; a lower
// one can be asked for.
enum class ConversionIsa : uint8_t { SCALAR, SSE2, SSSE3, AVX2, AVX512, AVX512_VBMI };
ConversionIsa best_conversion_isa();
ConversionIsa conversion_isa();
// Uses `isa`, or the best the processor has when that is lower.
void set_conversion_isa(ConversionIsa isa);

}  // namespace display
