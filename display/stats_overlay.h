// The statistics overlay, drawn into the frame while its key is held, and
// the small font it is written with.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace engine {
struct EngineState;
}

namespace display {

// The overlay font's characters in glyph order: "a".."z", the code page 437
// letters å, ä, ö, then the signs and digits.
constexpr std::string_view OVERLAY_FONT_ORDER{
    "abcdefghijklmnopqrstuvwxyz\x86\x84\x94.,/()\\^1234567890+-<>:*=!", 54};
constexpr int32_t OVERLAY_FONT_HEIGHT = 9;

// Where the overlay goes: origin, line spacing, the field its values are
// right-aligned in (ending at x = 90), the ".lfb" after the mode name.
constexpr int32_t OVERLAY_X = 4;
constexpr int32_t OVERLAY_Y = 20;
constexpr int32_t OVERLAY_LINE_ADVANCE = 8;
constexpr int32_t OVERLAY_VALUE_WIDTH = 86;
constexpr int32_t OVERLAY_LFB_X = 90;
constexpr uint32_t OVERLAY_BUILD_NUMBER = 1216;

// The number fields: the digits right-aligned in 10 characters with spaces
// in front, and the frame rate's 11 characters, a point before the last
// digit. Each ends with a zero byte.
using DecimalField = std::array<uint8_t, 11>;
using FrameRateField = std::array<uint8_t, 12>;

// Draws the whole overlay: labels, the scene's and the last frame's
// counters, the display mode, build number, memory figures and frame rate.
void draw_stats_overlay(uint8_t* frame, const engine::EngineState* state, int32_t fps_tenths);

// Draws a zero-terminated byte string (0x01 breaks the line, 8 rows down)
// with its pen at (x, y), white with a black shadow one pixel right and
// down. With `align_width` not 0 every line is right-aligned so that its
// advance ends at x + align_width. Bytes without a glyph are skipped;
// pixels outside the frame are left out.
void draw_small_text(uint8_t* frame, int32_t x, int32_t y, const uint8_t* text, int32_t align_width);
inline void draw_small_text(uint8_t* frame, int32_t x, int32_t y, const char* text, int32_t align_width) {
    draw_small_text(frame, x, y, reinterpret_cast<const uint8_t*>(text), align_width);
}

// Advance width in pixels of the text's first line: 3 per space, glyph
// width + 1 per character (bytes without a glyph count nothing).
int32_t small_text_width(const uint8_t* text);
inline int32_t small_text_width(const char* text) {
    return small_text_width(reinterpret_cast<const uint8_t*>(text));
}

DecimalField format_decimal_field(uint32_t value);
FrameRateField format_frame_rate_field(int32_t fps_tenths);

}  // namespace display
