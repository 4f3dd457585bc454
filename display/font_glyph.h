// The glyph tables of the program's two bitmap fonts (text pages, overlay).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/little_endian.h"

namespace display {

// A glyph: offset of its top-left pixel in the font image (row × 320 +
// column) and its width in pixels. Stored as 3 bytes, offset little-endian.
struct FontGlyph {
    uint16_t offset;
    uint8_t width;
};
constexpr uint32_t FONT_GLYPH_BYTES = 3;
constexpr int32_t FONT_IMAGE_PITCH = 320;  // bytes per row of a font image

inline FontGlyph font_glyph(std::span<const uint8_t> table, uint32_t index) {
    const uint8_t* e = table.data() + index * FONT_GLYPH_BYTES;
    return {platform::read_u16(e), e[2]};
}

// Index of the glyph of `c` in a font's glyph order, searched from the
// start; −1 when the font has none.
inline int32_t find_glyph(std::string_view order, uint8_t c) {
    for (size_t i = 0; i < order.size(); ++i) {
        if (uint8_t(order[i]) == c) return int32_t(i);
    }
    return -1;
}

}  // namespace display
