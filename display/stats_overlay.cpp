// The statistics overlay: a column of engine, display, memory and frame-rate
// figures in a tiny 9-row font, white with a black shadow.
#include "display/stats_overlay.h"

#include <cstring>

#include "data/embedded.h"
#include "display/font_glyph.h"
#include "display/present.h"
#include "display/video_modes.h"
#include "engine/engine_state.h"
#include "platform/memory.h"

namespace display {

namespace {

// Writes a fixed block of labels into the 32-bit frame, then lays the current figures over it line
// by line. Numbers are formatted into small byte fields, then measured and drawn right-aligned by
// the same text routine that draws the labels. Each character is looked up in the font order, its
// glyph entry gives the place in the font image, and its pixels are clipped one by one.
constexpr uint32_t INK = 0x00FFFFFF;
constexpr uint32_t SHADOW = 0x00000000;
constexpr int32_t SPACE_ADVANCE = 3;
constexpr uint8_t TEXT_END = 0x00, LINE_BREAK = 0x01;

// The labels, one line each; the values are drawn over their right ends.
constexpr char OVERLAY_TEXT[] =
    "           :brimvex3dsuper(tm):\x01"
    "\x01"
    "<scene>\x01"
    "    +objects\x01"
    "    +textures\x01"
    "    +vertices\x01"
    "    +faces\x01"
    "    +lines\x01"
    "    +flares\x01"
    "\x01"
    "<view>\x01"
    "    +objects\x01"
    "    +vertices\x01"
    "    +faces\x01"
    "    +lines\x01"
    "    +flares\x01"
    "    +sorted\x01"
    "\x01"
    "<misc>\x01"
    "    +v.mode\x01"
    "    +build\x01"
    "    +memtotal\x01"
    "    +memused\x01"
    "    +memmax\x01"
    "    +fps";

// Line numbers count from 0 at the title and include the blank lines, so adding or removing a
// label line shifts these two and the numbers passed to value() below.
constexpr int32_t MODE_LINE = 19;
constexpr int32_t FPS_LINE = 24;

inline void put_pixel(uint8_t* frame, int32_t x, int32_t y, uint32_t pixel) {
    if (x < 0 || x >= FRAME_WIDTH || y < 0 || y >= FRAME_HEIGHT) return;
    std::memcpy(frame + y * FRAME_PITCH + x * 4, &pixel, 4);
}

void draw_glyph(uint8_t* frame, int32_t x, int32_t y, FontGlyph g) {
    const uint8_t* image = data::OVERLAY_FONT.data() + g.offset;
    for (int32_t r = 0; r < OVERLAY_FONT_HEIGHT; ++r) {
        for (int32_t c = 0; c < g.width; ++c) {
            if (image[r * FONT_IMAGE_PITCH + c] == 0) continue;
            put_pixel(frame, x + c, y + r, INK);
            // Rows run downwards, so ink in the next row overwrites a shadow that falls on it. The
            // shadow of the last column lands in the one-pixel gap after the glyph.
            put_pixel(frame, x + c + 1, y + r + 1, SHADOW);
        }
    }
}

int32_t glyph_of(uint8_t c) { return find_glyph(OVERLAY_FONT_ORDER, c); }

}  // namespace

int32_t small_text_width(const uint8_t* text) {
    int32_t w = 0;
    // Must advance exactly as draw_small_text does, or right-aligned lines miss their edge.
    for (; *text != TEXT_END && *text != LINE_BREAK; ++text) {
        if (*text == ' ') {
            w += SPACE_ADVANCE;
        } else if (int32_t g = glyph_of(*text); g >= 0) {
            w += font_glyph(data::OVERLAY_FONT_GLYPHS, uint32_t(g)).width + 1;
        }
    }
    return w;
}

void draw_small_text(uint8_t* frame, int32_t x, int32_t y, const uint8_t* text, int32_t align_width) {
    int32_t line_y = y;
    int32_t pen = x;
    if (align_width != 0) pen += align_width - small_text_width(text);
    for (; *text != TEXT_END; ++text) {
        uint8_t c = *text;
        if (c == LINE_BREAK) {
            line_y += OVERLAY_LINE_ADVANCE;
            pen = x;
            // The pointer is still at the break, where the measured width would be 0, so measuring
            // starts one byte on.
            if (align_width != 0) pen += align_width - small_text_width(text + 1);
        } else if (c == ' ') {
            pen += SPACE_ADVANCE;
        } else if (int32_t g = glyph_of(c); g >= 0) {
            FontGlyph glyph = font_glyph(data::OVERLAY_FONT_GLYPHS, uint32_t(g));
            draw_glyph(frame, pen, line_y, glyph);
            pen += glyph.width + 1;
        }
    }
}

DecimalField format_decimal_field(uint32_t value) {
    DecimalField f;
    f.fill(' ');
    f[10] = 0;
    int i = 9;
    // Runs at least once, so 0 prints as "0". The largest value, 4294967295, has ten digits and
    // fills the field down to f[0].
    do {
        f[i--] = uint8_t('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return f;
}

FrameRateField format_frame_rate_field(int32_t fps_tenths) {
    DecimalField d = format_decimal_field(uint32_t(fps_tenths));
    FrameRateField f;
    // 597 arrives as seven spaces and "597"; nine characters are copied, then the point and the 7
    // follow, giving "59.7". Below ten tenths only spaces precede the point, so 5 ends in ".5".
    std::memcpy(f.data(), d.data(), 9);
    f[9] = '.';
    f[10] = d[9];
    f[11] = 0;
    return f;
}

void draw_stats_overlay(uint8_t* frame, const engine::EngineState* state, int32_t fps_tenths) {
    draw_small_text(frame, OVERLAY_X, OVERLAY_Y, OVERLAY_TEXT, 0);
    auto line_y = [](int32_t line) { return OVERLAY_Y + OVERLAY_LINE_ADVANCE * line; };
    auto value = [&](int32_t line, uint32_t v) {
        draw_small_text(frame, OVERLAY_X, line_y(line), format_decimal_field(v).data(), OVERLAY_VALUE_WIDTH);
    };
    // Without a state the scene and view labels stay without figures; the misc lines are still
    // filled in.
    if (state != nullptr) {
        const engine::EngineState& s = *state;
        value(3, s.object_count);
        value(4, s.texture_count);
        value(5, s.total_vertices);
        value(6, s.total_faces);
        value(7, s.total_lines);
        value(8, s.flare_count);
        value(11, s.visible_objects);
        value(12, s.vertices_transformed);
        value(13, s.faces_drawn);
        value(14, s.lines_drawn);
        value(15, s.flares_drawn);
        value(16, s.list_entries);
    }
    const VideoModeState& mode = video_mode_state;
    int32_t row = mode.mode_index >= 0 && mode.mode_index < VIDEO_MODE_COUNT ? mode.mode_index : MODE13_INDEX;
    draw_small_text(frame, OVERLAY_X, line_y(MODE_LINE), VIDEO_MODES[row].name, OVERLAY_VALUE_WIDTH);
    if (mode.linear_state != LinearState::NONE)
        draw_small_text(frame, OVERLAY_LFB_X, line_y(MODE_LINE), ".lfb", 0);
    value(20, OVERLAY_BUILD_NUMBER);
    value(21, engine::mem_total);
    // mem_total is the free memory engine_init saw at its start, so the difference is what has
    // been taken since.
    value(22, engine::mem_total - platform::high_free());
    value(23, engine::mem_max);
    draw_small_text(frame, OVERLAY_X, line_y(FPS_LINE), format_frame_rate_field(fps_tenths).data(),
                    OVERLAY_VALUE_WIDTH);
}

}  // namespace display
