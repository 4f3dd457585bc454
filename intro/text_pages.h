// The text pages: laid out right-aligned in a small proportional font into
// the TextPageBuffer, lit line by line with a soft horizontal glow, and added
// as white light over the right side of the frame.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "data/embedded.h"
#include "intro/product_table.h"

namespace intro {

// The pages' font: the characters that have glyphs, in glyph order.
constexpr std::string_view FONT_ORDER{
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ.,'\"()/!?:*=+-@&[]#abcdefghijklmnopqrstuvwxyz1234567890", 81};
constexpr int32_t FONT_HEIGHT = 8;

// Control bytes of the page text.
constexpr uint8_t PAGE_TEXT_END = 0x00;  // after the last page
constexpr uint8_t LINE_END = 0x01;
constexpr uint8_t PAGE_END = 0x02;

// Layout (TextPageBuffer columns and rows), glow and timing (logic steps).
constexpr int32_t TEXT_TOP_ROW = 48;
constexpr int32_t LINE_ADVANCE = 8;
constexpr int32_t TEXT_RIGHT_EDGE = 155;  // every line ends here
constexpr int32_t GLOW_COLUMNS = 160;
constexpr int32_t SPACE_ADVANCE = 3;
constexpr int32_t BLOCK_MARGIN = 20;  // glow margin added to the widest line
constexpr int32_t PAGE_PAUSE = 300;   // steps in IDLE before the next page
constexpr int32_t PAGE_HOLD = 100;    // steps the lit page holds
constexpr int32_t TEXT_FULL = 200;    // brightness of a lit line
constexpr int32_t TEXT_ACCEL = 6;

enum class TextState : int32_t { IDLE = 0, APPEARING = 1, VANISHING = 2 };

struct TextPageState {
    TextState text_state = TextState::IDLE;
    int32_t text_timer = 0;        // steps in IDLE (to the next page) and VANISHING (the hold)
    int32_t text_brightness = 0;   // 0..200, glow strength of the line being faded
    int32_t text_speed = 0;        // the growing step of text_brightness
    uint32_t next_page = 0;        // offset in the page text of the page laid out next
    int32_t text_line = 0;         // line being faded
    int32_t page_line_count = 0;   // line ends of the current page
    int32_t page_block_width = 0;  // widest line + 20; 0 before the first page
    std::span<const uint8_t> page_text = data::PAGE_TEXT;
};
extern TextPageState text_page_state;

// Back to the first page: IDLE, timer 0, no lines, block width 0. Tests may
// give another page text (0x00-terminated, or ending with the span).
void reset_text_pages(std::span<const uint8_t> page_text = data::PAGE_TEXT);

// Once per frame, after the scene is drawn: lays out the next page when the
// pause is over, glows the current line, adds the glow onto the frame.
void update_text_pages(uint8_t* frame, uint8_t* text_buffer, const ProductTable& products);

// The timed part, once per logic step while the song position is at least 4.
void text_pages_step();

// The pieces of update_text_pages.
void layout_text_page(uint8_t* text_buffer);
// Glows one TextPageBuffer row with strength b (0..255): forward over the
// mask (byte 0) into byte 1, backward over byte 1 into byte 2, columns 0..159.
void glow_text_row(uint8_t* row, int32_t b, const ProductTable& products);
void add_text_glow(uint8_t* frame, const uint8_t* text_buffer);

// Width in pixels of the line starting at `offset`: 3 per space, glyph
// width + 1 per character; bytes without a glyph count nothing.
int32_t page_line_width(std::span<const uint8_t> text, uint32_t offset);

}  // namespace intro
