// The text pages: layout, line glow, composite, and the timed fade of the
// lines.
#include "intro/text_pages.h"

#include <algorithm>
#include <cstring>

#include "display/font_glyph.h"
#include "display/present.h"
#include "intro/row_lanes.h"

namespace intro {

// Runs a cycle of text pages through one shared state, text_page_state. text_pages_step only moves
// timers and brightness at the logic rate; update_text_pages, once per frame, lays out pages,
// filters the current line, makes the state changes and adds the result to the frame. The text
// buffer must persist between frames: layout writes glyphs into its mask byte, and each line's
// filtered glow stays there while later lines are worked on. Brightness therefore applies to one
// line at a time, and finished lines keep their last drawn look.
TextPageState text_page_state;

namespace {

constexpr int32_t PIXEL_BYTES = 4;
constexpr int32_t MASK = 0, FORWARD = 1, GLOW = 2;  // byte planes of the TextPageBuffer
constexpr uint8_t MASK_INK = 255;

// Reading past the span gives PAGE_TEXT_END, so the loops over the text stop even when it is empty
// or has no terminator.
uint8_t text_byte(std::span<const uint8_t> text, uint32_t i) {
    return i < text.size() ? text[i] : PAGE_TEXT_END;
}

// The position in FONT_ORDER is also the index into PAGE_FONT_GLYPHS, so the two must keep the
// same order. Callers take a negative result as "no glyph" and skip the byte.
int32_t glyph_of(uint8_t c) { return display::find_glyph(FONT_ORDER, c); }

display::FontGlyph glyph_at(int32_t index) {
    return display::font_glyph(data::PAGE_FONT_GLYPHS, uint32_t(index));
}

// Sets the mask of the glyph's ink pixels with its top-left corner at (x, y);
// columns left of the buffer (a line too wide for the page) and rows below
// it are left out.
void draw_glyph(uint8_t* text_buffer, int32_t x, int32_t y, display::FontGlyph g) {
    const uint8_t* image = data::PAGE_FONT.data() + g.offset;
    for (int32_t r = 0; r < FONT_HEIGHT; ++r) {
        int32_t py = y + r;
        if (py < 0 || py >= display::FRAME_HEIGHT) continue;
        for (int32_t c = 0; c < g.width; ++c) {
            int32_t px = x + c;
            if (px < 0 || px >= display::FRAME_WIDTH || image[r * display::FONT_IMAGE_PITCH + c] == 0)
                continue;
            text_buffer[py * display::FRAME_PITCH + px * PIXEL_BYTES + MASK] = MASK_INK;
        }
    }
}

}  // namespace

// Only the span is stored, so the bytes must outlive its use here. The text buffer is not cleared:
// block width 0 keeps it off the frame until the next layout, which comes after a full PAGE_PAUSE.
void reset_text_pages(std::span<const uint8_t> page_text) {
    text_page_state = TextPageState{};
    text_page_state.page_text = page_text;
}

// Must advance exactly as layout_text_page does, or lines would no longer end at TEXT_RIGHT_EDGE.
// The width includes the blank column after the last glyph: two glyphs of width 5 and a space give
// 6 + 3 + 6 = 15.
int32_t page_line_width(std::span<const uint8_t> text, uint32_t offset) {
    int32_t w = 0;
    for (uint32_t i = offset;; ++i) {
        uint8_t c = text_byte(text, i);
        if (c == PAGE_TEXT_END || c == LINE_END || c == PAGE_END) return w;
        if (c == ' ') {
            w += SPACE_ADVANCE;
        } else if (int32_t g = glyph_of(c); g >= 0) {
            w += glyph_at(g).width + 1;
        }
    }
}

void layout_text_page(uint8_t* text_buffer) {
    TextPageState& s = text_page_state;
    // Clears the glow bytes as well as the mask. The composite covers every counted line from the
    // first frame on, so old glow would show on lines that are not lit yet.
    std::memset(text_buffer, 0, display::FRAME_BYTES);
    s.page_line_count = 0;
    int32_t widest = 0;
    int32_t row = TEXT_TOP_ROW;
    int32_t pen = 0;
    bool line_start = true;
    for (uint32_t i = s.next_page;; ++i) {
        if (line_start) {
            int32_t w = page_line_width(s.page_text, i);
            widest = std::max(widest, w);
            pen = TEXT_RIGHT_EDGE - w;
            line_start = false;
        }
        uint8_t c = text_byte(s.page_text, i);
        if (c == PAGE_TEXT_END) {
            // The end of the text wraps to the first page, so the pages repeat without end.
            s.next_page = 0;
            break;
        }
        if (c == PAGE_END) {
            s.next_page = i + 1;
            break;
        }
        if (c == LINE_END) {
            // Only LINE_END counts a line. Glyphs closed by PAGE_END alone get into the mask, but
            // their rows lie past the last counted line and never reach the frame.
            s.page_line_count += 1;
            row += LINE_ADVANCE;
            line_start = true;
        } else if (c == ' ') {
            pen += SPACE_ADVANCE;
        } else if (int32_t g = glyph_of(c); g >= 0) {
            display::FontGlyph glyph = glyph_at(g);
            draw_glyph(text_buffer, pen, row, glyph);
            pen += glyph.width + 1;
        }
    }
    // At least BLOCK_MARGIN even for a page without text, so 0 can stand for "nothing laid out
    // yet".
    s.page_block_width = widest + BLOCK_MARGIN;
    s.text_timer = 0;
    s.text_state = TextState::APPEARING;
    s.text_line = 0;
    s.text_brightness = 0;
    s.text_speed = 0;
}

void glow_text_row(uint8_t* row, int32_t b, const ProductTable& products) {
    const uint32_t gain = uint32_t(std::clamp(b, 0, 255));
    const uint32_t keep = 255 - gain;
    // v = (b × input + (255 − b) × v) ÷ 256: both products below 65,536 and
    // so is their sum, since b + (255 − b) = 255.
    uint32_t v = 0;
    // At b = 200 a lone mask pixel of 255 gives 200 × 255 >> 8 = 199, and the columns after it 42,
    // 9, 1, 0. A smaller b gives a fainter glow with a longer tail; b = 0 gives 0 everywhere.
    for (int32_t x = 0; x < GLOW_COLUMNS; ++x) {
        uint8_t* p = row + x * PIXEL_BYTES;
        v = (products(gain, p[MASK]) + products(keep, v)) >> 8;
        p[FORWARD] = uint8_t(v);
    }
    // v is not reset between the passes: the backward chain starts from what the forward one left
    // at column 159. glow_text_rows_8 does the same, and the two must agree.
    for (int32_t x = GLOW_COLUMNS - 1; x >= 0; --x) {
        uint8_t* p = row + x * PIXEL_BYTES;
        v = (products(gain, p[FORWARD]) + products(keep, v)) >> 8;
        p[GLOW] = uint8_t(v);
    }
}

namespace {

// glow_text_row on eight rows `pitch` bytes apart at once, one row in each
// lane (intro/row_lanes.h); the forward pass keeps its columns for the
// backward one.
void glow_text_rows_8(uint8_t* rows, int32_t b) {
    using namespace row_lanes;
    static_assert(GLOW_COLUMNS % LANES == 0, "the glow is whole blocks of columns");
    const uint32_t gain = uint32_t(std::clamp(b, 0, 255));
    const __m128i g = _mm_set1_epi16(int16_t(gain)), k = _mm_set1_epi16(int16_t(255 - gain));
    const __m128i zero = _mm_setzero_si128();
    __m128i forward[GLOW_COLUMNS];
    // Byte `shift` / 8 of the eight pixels of each row from x replaced by
    // the block's lanes.
    auto put = [&](__m128i m[LANES], int32_t x, int shift) {
        // Clears just the target byte of each pixel, so writing one plane leaves the mask and the
        // other plane intact.
        const __m128i keep_bytes = _mm_set1_epi32(~(0xFF << shift));
        for (int32_t r = 0; r < LANES; ++r) {
            auto* p = reinterpret_cast<__m128i*>(rows + r * display::FRAME_PITCH + x * PIXEL_BYTES);
            const __m128i lo = _mm_slli_epi32(_mm_unpacklo_epi16(m[r], zero), shift);
            const __m128i hi = _mm_slli_epi32(_mm_unpackhi_epi16(m[r], zero), shift);
            _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), keep_bytes), lo));
            _mm_storeu_si128(p + 1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p + 1), keep_bytes), hi));
        }
    };
    __m128i v = zero;
    for (int32_t x = 0; x < GLOW_COLUMNS; x += LANES) {
        __m128i m[LANES];
        for (int32_t r = 0; r < LANES; ++r)
            m[r] = pixel_bytes(rows + r * display::FRAME_PITCH + x * PIXEL_BYTES, 8 * MASK);
        transpose_8x8(m);
        // After the transpose m[c] holds column c of all eight rows, so one filter step moves
        // every row one column on. The second transpose restores rows for put.
        for (int32_t c = 0; c < LANES; ++c) forward[x + c] = m[c] = v = filter_step(g, k, m[c], v);
        transpose_8x8(m);
        put(m, x, 8 * FORWARD);
    }
    for (int32_t x = GLOW_COLUMNS - LANES; x >= 0; x -= LANES) {
        __m128i m[LANES];
        for (int32_t c = LANES - 1; c >= 0; --c) m[c] = v = filter_step(g, k, forward[x + c], v);
        transpose_8x8(m);
        put(m, x, 8 * GLOW);
    }
}

}  // namespace

void add_text_glow(uint8_t* frame, const uint8_t* text_buffer) {
    const TextPageState& s = text_page_state;
    const int32_t w = s.page_block_width;
    const int32_t rows_end = std::min(TEXT_TOP_ROW + LINE_ADVANCE * s.page_line_count, display::FRAME_HEIGHT);
    // Column i of the block reads the glow at 160 − W + i and lights frame
    // column 320 − W + i. Where the glow column is left of 0 the glow is 0,
    // which adds nothing; where the frame column is, the block is cut.
    const int32_t first = std::max({0, w - GLOW_COLUMNS, w - display::FRAME_WIDTH});
    // So each frame column takes the glow 160 columns to its left.
    const int32_t src0 = GLOW_COLUMNS - w + first, count = w - first;
    constexpr int32_t SHIFT = display::FRAME_WIDTH - GLOW_COLUMNS;
    for (int32_t y = TEXT_TOP_ROW; y < rows_end; ++y) {
        const uint8_t* src = text_buffer + y * display::FRAME_PITCH + src0 * PIXEL_BYTES;
        uint8_t* dst = frame + y * display::FRAME_PITCH + (src0 + SHIFT) * PIXEL_BYTES;
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const __m128i glow = _mm_and_si128(
                _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * PIXEL_BYTES)),
                               8 * GLOW),
                _mm_set1_epi32(0xFF));
            auto* p = reinterpret_cast<__m128i*>(dst + i * PIXEL_BYTES);
            _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), row_lanes::spread_rgb(glow)));
        }
        for (; i < count; ++i) {
            const uint32_t add = src[i * PIXEL_BYTES + GLOW];
            uint8_t* p = dst + i * PIXEL_BYTES;
            for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::min<uint32_t>(p[k] + add, 255));
        }
    }
}

void update_text_pages(uint8_t* frame, uint8_t* text_buffer, const ProductTable& products) {
    TextPageState& s = text_page_state;
    // The new page is processed in this same frame, at brightness 0. The test is >= because
    // several logic steps may pass between two frames.
    if (s.text_state == TextState::IDLE && s.text_timer >= PAGE_PAUSE) layout_text_page(text_buffer);

    if (s.text_state != TextState::IDLE && s.page_block_width != 0) {
        const int32_t top = TEXT_TOP_ROW + LINE_ADVANCE * s.text_line;
        static_assert(FONT_HEIGHT == row_lanes::LANES, "a line is one group of lanes");
        if (top + FONT_HEIGHT <= display::FRAME_HEIGHT) {
            glow_text_rows_8(text_buffer + top * display::FRAME_PITCH, s.text_brightness);
        } else {
            for (int32_t y = top; y < display::FRAME_HEIGHT; ++y)
                glow_text_row(text_buffer + y * display::FRAME_PITCH, s.text_brightness, products);
        }
        if (s.text_state == TextState::APPEARING) {
            // Tested after the glow is drawn, so a line gets its full-strength picture before the
            // next one starts. Changing lines in text_pages_step could leave a line stuck at an
            // earlier level.
            if (s.text_brightness >= TEXT_FULL) {
                s.text_brightness = 0;
                s.text_speed = 0;
                s.text_line += 1;
                // A page with no counted lines passes here too, since 1 >= 0, and goes through the
                // hold and fade unseen.
                if (s.text_line >= s.page_line_count) {
                    s.text_line = 0;
                    s.text_state = TextState::VANISHING;
                    s.text_brightness = TEXT_FULL;
                    s.text_timer = 0;
                }
            }
        } else if (s.text_brightness <= 0) {
            // By now the line has been filtered at strength 0, which wiped its glow from the
            // buffer. The next line is still lit and so starts from TEXT_FULL.
            s.text_brightness = TEXT_FULL;
            s.text_speed = 0;
            s.text_line += 1;
            if (s.text_line >= s.page_line_count) {
                s.text_state = TextState::IDLE;
                s.text_timer = 0;
            }
        }
    }

    if (s.page_line_count != 0 && s.page_block_width != 0) add_text_glow(frame, text_buffer);
}

void text_pages_step() {
    TextPageState& s = text_page_state;
    switch (s.text_state) {
    case TextState::IDLE: s.text_timer += 1; break;
    case TextState::APPEARING:
        s.text_speed += TEXT_ACCEL;
        // The gain grows by 3 each step: 3, 9, 18 and so on to 198 after 11 steps, then 234, cut
        // to 200, on the 12th. A line thus takes 12 steps to light.
        s.text_brightness += int32_t(uint32_t(s.text_speed) / 2);
        if (s.text_brightness >= TEXT_FULL) s.text_brightness = TEXT_FULL;
        break;
    case TextState::VANISHING:
        s.text_timer += 1;
        // The timer restarts only when the whole page is lit, so the hold delays just the first
        // line; the others fade directly one after another, also in 12 steps each.
        if (s.text_timer >= PAGE_HOLD) {
            s.text_speed += TEXT_ACCEL;
            s.text_brightness -= int32_t(uint32_t(s.text_speed) / 2);
            if (s.text_brightness <= 0) s.text_brightness = 0;
        }
        break;
    }
}

}  // namespace intro
