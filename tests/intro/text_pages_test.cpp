// Text pages: layout, the line glow, the composite onto the frame, the
// brightness ramps and the page cycle; the product table they use.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authoring/frame_hash.h"
#include "display/present.h"
#include "intro/product_table.h"
#include "intro/text_pages.h"

namespace {

using namespace intro;

const ProductTable& products() {
    static const std::unique_ptr<ProductTable> table = [] {
        auto t = std::make_unique<ProductTable>();
        build_product_table(*t);
        return t;
    }();
    return *table;
}

struct Buffers {
    std::vector<uint8_t> frame = std::vector<uint8_t>(display::FRAME_BYTES, 0);
    std::vector<uint8_t> text = std::vector<uint8_t>(display::FRAME_BYTES, 0);
    uint8_t& frame_at(int x, int y, int k) { return frame[y * display::FRAME_PITCH + x * 4 + k]; }
    uint8_t& text_at(int x, int y, int k) { return text[y * display::FRAME_PITCH + x * 4 + k]; }
};

std::vector<uint8_t> bytes(const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(PAGE_TEXT_END);
    return v;
}

// Makes `s` (and a final zero) the page text; it stays alive until the next call.
void use_pages(const std::string& s) {
    static std::vector<uint8_t> pages;
    pages = bytes(s);
    reset_text_pages(pages);
}

// Mask columns (byte 0 = 255) of one TextPageBuffer row.
std::vector<int> ink_columns(Buffers& b, int y) {
    std::vector<int> cols;
    for (int x = 0; x < display::FRAME_WIDTH; ++x) {
        if (b.text_at(x, y, 0) == 255) cols.push_back(x);
    }
    return cols;
}

// Runs frames and logic steps one for one until `done`; returns the steps.
template <class Done>
int run_until(Buffers& b, Done done, int limit = 100000) {
    int steps = 0;
    while (!done() && steps < limit) {
        update_text_pages(b.frame.data(), b.text.data(), products());
        text_pages_step();
        ++steps;
    }
    return steps;
}

TEST(ProductTable, HoldsEveryProductOfTwoBytes) {
    const ProductTable& t = products();
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) ASSERT_EQ(t(a, b), a * b) << a << " x " << b;
    }
    EXPECT_EQ(t.entries[200 * 256 + 255], 51000);
}

TEST(TextLayout, TwentyFiveHyphensStartAtColumn55AndReachTheFrameAt215To314) {
    auto text = bytes(std::string(25, '-') + "\x01");
    EXPECT_EQ(page_line_width(text, 0), 100);
    reset_text_pages(text);
    Buffers b;
    layout_text_page(b.text.data());
    // The hyphen's ink is its row 4, all three columns.
    std::vector<int> cols = ink_columns(b, TEXT_TOP_ROW + 4);
    ASSERT_EQ(cols.size(), 75u);
    EXPECT_EQ(cols.front(), 55);
    EXPECT_EQ(cols.back(), 153);  // the last advance column, 154, is the spacing
    EXPECT_EQ(text_page_state.page_block_width, 120);
    EXPECT_EQ(text_page_state.page_line_count, 1);

    // TextPageBuffer column x lands on frame column x + 160.
    b.text_at(55, TEXT_TOP_ROW, 2) = 10;
    b.text_at(154, TEXT_TOP_ROW, 2) = 20;
    add_text_glow(b.frame.data(), b.text.data());
    EXPECT_EQ(b.frame_at(215, TEXT_TOP_ROW, 0), 10);
    EXPECT_EQ(b.frame_at(314, TEXT_TOP_ROW, 1), 20);
    EXPECT_EQ(b.frame_at(314, TEXT_TOP_ROW, 2), 20);
    EXPECT_EQ(b.frame_at(314, TEXT_TOP_ROW, 3), 0);
}

TEST(TextLayout, LinesEndAtColumn155AndFollowEightRowsApart) {
    // "I" is one column wide, "W" six; each line's advance ends at column
    // 155, so its last ink column is 153 and 154 is the glyph spacing.
    use_pages(("I\x01WW\x01 I\x01"));
    Buffers b;
    layout_text_page(b.text.data());
    EXPECT_EQ(ink_columns(b, 48), std::vector<int>{153});
    std::vector<int> w = ink_columns(b, 56);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.front(), 155 - 14);
    EXPECT_EQ(w.back(), 153);
    EXPECT_EQ(ink_columns(b, 64), std::vector<int>{153});  // a leading space does not move the end
    EXPECT_EQ(text_page_state.page_line_count, 3);
    EXPECT_EQ(text_page_state.page_block_width, 14 + 20);
    EXPECT_EQ(text_page_state.text_state, TextState::APPEARING);
}

TEST(TextLayout, TooWideLinesAreCutAtColumn0AndUnknownBytesAreSkipped) {
    // 30 "W" are 210 pixels: the pen starts at −55. Nothing may land left of
    // column 0, which in memory is the end of the row above.
    use_pages((std::string(30, 'W') + "\x01"));
    Buffers b;
    layout_text_page(b.text.data());
    for (int y = 0; y < TEXT_TOP_ROW; ++y) EXPECT_TRUE(ink_columns(b, y).empty()) << "row " << y;
    // Row 0 of "W" inks its columns 0 and 5; the glyph at −6 shows nothing,
    // the one at 1 its columns 1 and 6.
    std::vector<int> cols = ink_columns(b, TEXT_TOP_ROW);
    ASSERT_EQ(cols.size(), 44u);
    EXPECT_EQ(cols.front(), 1);
    EXPECT_EQ(cols.back(), 153);

    // A byte the font has no glyph for neither draws nor moves the pen.
    Buffers with, without;
    use_pages(
        ("A~B\t\x7F"
         "C\x01"));
    layout_text_page(with.text.data());
    int width_with = text_page_state.page_block_width;
    use_pages(("ABC\x01"));
    layout_text_page(without.text.data());
    EXPECT_EQ(with.text, without.text);
    EXPECT_EQ(width_with, text_page_state.page_block_width);
}

TEST(TextLayout, PagesFollowEachOtherAndTheLastLeadsBackToTheFirst) {
    auto text = bytes(
        "A\x01\x02"
        "BB\x01"
        "C\x01\x02"
        "D\x01");
    reset_text_pages(text);
    Buffers b;
    const uint32_t starts[] = {3, 9, 0, 3};
    const int32_t lines[] = {1, 2, 1, 1};
    for (int page = 0; page < 4; ++page) {
        layout_text_page(b.text.data());
        EXPECT_EQ(text_page_state.next_page, starts[page]) << "page " << page;
        EXPECT_EQ(text_page_state.page_line_count, lines[page]) << "page " << page;
    }
}

TEST(TextLayout, WaitsForThe300thStepOfThePause) {
    use_pages(("A\x01"));
    Buffers b;
    text_page_state.text_timer = 299;
    update_text_pages(b.frame.data(), b.text.data(), products());
    EXPECT_EQ(text_page_state.text_state, TextState::IDLE);
    EXPECT_EQ(text_page_state.page_block_width, 0);
    text_pages_step();
    update_text_pages(b.frame.data(), b.text.data(), products());
    EXPECT_EQ(text_page_state.text_state, TextState::APPEARING);
    EXPECT_EQ(text_page_state.text_timer, 0);
    EXPECT_EQ(text_page_state.page_line_count, 1);
}

TEST(TextGlow, FullStrengthOverARunOfInkRises199_241_250_252_253) {
    std::vector<uint8_t> row(display::FRAME_PITCH, 0);
    for (int x = 0; x < GLOW_COLUMNS; ++x) row[x * 4] = 255;
    glow_text_row(row.data(), TEXT_FULL, products());
    const int forward[] = {199, 241, 250, 252, 253, 253, 253};
    for (int x = 0; x < 7; ++x) EXPECT_EQ(row[x * 4 + 1], forward[x]) << "x " << x;
    EXPECT_EQ(row[159 * 4 + 1], 253);
    // Columns from 160 on are not the glow's.
    EXPECT_EQ(row[160 * 4 + 1], 0);
}

TEST(TextGlow, StrengthZeroLeavesNothingAndTheGlowSpreadsBothWays) {
    std::vector<uint8_t> row(display::FRAME_PITCH, 0);
    row[80 * 4] = 255;
    glow_text_row(row.data(), 0, products());
    for (int x = 0; x < GLOW_COLUMNS; ++x) {
        ASSERT_EQ(row[x * 4 + 1], 0);
        ASSERT_EQ(row[x * 4 + 2], 0);
    }
    glow_text_row(row.data(), TEXT_FULL, products());
    // The forward pass smears to the right, the backward pass to the left.
    EXPECT_EQ(row[79 * 4 + 1], 0);
    EXPECT_EQ(row[80 * 4 + 1], 199);
    EXPECT_EQ(row[81 * 4 + 1], 199 * 55 / 256);
    EXPECT_GT(row[79 * 4 + 2], 0);
    EXPECT_GT(row[81 * 4 + 2], 0);
    EXPECT_GT(row[80 * 4 + 2], row[81 * 4 + 2]);
    EXPECT_EQ(row[60 * 4 + 2], 0);
}

TEST(TextComposite, WidthOf164LeavesTheFourLeftmostColumnsUnlit) {
    use_pages((""));
    text_page_state.page_line_count = 1;
    text_page_state.page_block_width = 164;
    Buffers b;
    for (size_t i = 2; i < b.text.size(); i += 4) b.text[i] = 100;  // glow everywhere, even left of 0
    for (size_t i = 0; i < b.frame.size(); i += 4) b.frame[i + 1] = 200;
    add_text_glow(b.frame.data(), b.text.data());
    for (int x = 0; x < 160; ++x) ASSERT_EQ(b.frame_at(x, 50, 0), 0) << "x " << x;
    for (int x = 160; x < 320; ++x) {
        ASSERT_EQ(b.frame_at(x, 50, 0), 100) << "x " << x;
        ASSERT_EQ(b.frame_at(x, 50, 1), 255) << "clamped, x " << x;
    }
    // Only the page's rows: 48 .. 48 + 8 × lines − 1.
    EXPECT_EQ(b.frame_at(200, 47, 0), 0);
    EXPECT_EQ(b.frame_at(200, 55, 0), 100);
    EXPECT_EQ(b.frame_at(200, 56, 0), 0);
}

TEST(TextComposite, NothingIsAddedBeforeTheFirstPage) {
    reset_text_pages();
    Buffers b;
    for (int step = 0; step < 299; ++step) {
        update_text_pages(b.frame.data(), b.text.data(), products());
        text_pages_step();
    }
    for (uint8_t v : b.frame) ASSERT_EQ(v, 0);
}

TEST(TextTiming, LinesRampUpAndDownInTwelveSteps) {
    use_pages(("A\x01"));
    text_page_state.text_state = TextState::APPEARING;
    const int32_t up[] = {3, 9, 18, 30, 45, 63, 84, 108, 135, 165, 198, 200, 200};
    for (int32_t want : up) {
        text_pages_step();
        EXPECT_EQ(text_page_state.text_brightness, want);
    }

    text_page_state.text_state = TextState::VANISHING;
    text_page_state.text_brightness = TEXT_FULL;
    text_page_state.text_speed = 0;
    text_page_state.text_timer = 0;
    for (int step = 1; step < PAGE_HOLD; ++step) {
        text_pages_step();
        ASSERT_EQ(text_page_state.text_brightness, TEXT_FULL) << "the page holds, step " << step;
    }
    const int32_t down[] = {197, 191, 182, 170, 155, 137, 116, 92, 65, 35, 2, 0, 0};
    for (int32_t want : down) {
        text_pages_step();
        EXPECT_EQ(text_page_state.text_brightness, want);
    }
}

TEST(TextTiming, APageLightsLineByLineHoldsAndGoesOutWithoutASecondHold) {
    use_pages(
        ("A\x01"
         "B\x01"
         "C\x01"));
    text_page_state.text_timer = PAGE_PAUSE;
    Buffers b;
    // Layout, then 12 steps per line to full and one more frame to move on.
    int appear = run_until(b, [] { return text_page_state.text_state == TextState::VANISHING; });
    EXPECT_EQ(appear, 3 * 12 + 1);
    // All three lines carry their full glow now (the letters' left stems
    // lie in column 148).
    for (int line = 0; line < 3; ++line) EXPECT_GT(b.text_at(148, 48 + 8 * line + 4, 2), 100) << line;
    int vanish = run_until(b, [] { return text_page_state.text_state == TextState::IDLE; });
    // The hold (the timer reaches 100), then 12 steps per line: the timer is
    // not reset between lines.
    EXPECT_EQ(vanish, 99 + 3 * 12);
    EXPECT_EQ(text_page_state.text_timer, 1);             // IDLE counts from the frame it began
    EXPECT_EQ(text_page_state.page_block_width, 7 + 20);  // kept: IDLE still adds the dark glow
}

TEST(TextTiming, WithoutStepsTheCurrentLineKeepsItsGlowAndIsAddedEveryFrame) {
    use_pages(("WWW\x01"));
    text_page_state.text_timer = PAGE_PAUSE;
    Buffers b;
    update_text_pages(b.frame.data(), b.text.data(), products());
    for (int s = 0; s < 5; ++s) text_pages_step();
    update_text_pages(b.frame.data(), b.text.data(), products());
    const int32_t brightness = text_page_state.text_brightness;
    std::vector<uint8_t> glow = b.text;
    std::fill(b.frame.begin(), b.frame.end(), 0);
    update_text_pages(b.frame.data(), b.text.data(), products());
    std::vector<uint8_t> once = b.frame;
    update_text_pages(b.frame.data(), b.text.data(), products());
    EXPECT_EQ(text_page_state.text_brightness, brightness);
    EXPECT_EQ(b.text, glow);
    // The second frame adds the same glow again.
    int brighter = 0;
    for (size_t i = 0; i < once.size(); ++i) {
        ASSERT_GE(b.frame[i], once[i]);
        brighter += b.frame[i] > once[i];
    }
    EXPECT_GT(brighter, 0);
}

TEST(TextPages, TheEmbeddedPagesCycleThroughFourPagesAndBack) {
    reset_text_pages();
    Buffers b;
    const int32_t lines[] = {9, 11, 7, 11, 9};
    uint32_t first_start = 0;
    for (int page = 0; page < 5; ++page) {
        run_until(b, [] { return text_page_state.text_state == TextState::APPEARING; });
        EXPECT_EQ(text_page_state.page_line_count, lines[page]) << "page " << page;
        if (page == 0) first_start = text_page_state.next_page;
        if (page == 4) {
            EXPECT_EQ(text_page_state.next_page, first_start);
        }
        run_until(b, [] { return text_page_state.text_state == TextState::IDLE; });
    }
    // Every line fits: the widest plus its 20-column margin stays within the glow columns.
    EXPECT_LE(text_page_state.page_block_width, GLOW_COLUMNS + 20 - 5);
}

// Every frame of the pages pinned by one hash of the frame and the
// TextPageBuffer after each: the embedded pages through their cycle, and
// pages with a line wider than the glow columns and more lines than the
// frame has rows for. Each frame starts from other noise.
TEST(TextPages, EveryFrameOfTheCycleHash) {
    std::string wide(60, 'W');
    std::string tall;
    for (int i = 0; i < 26; ++i) tall += (i % 3 ? "ab c" : "Wide line of text " + std::to_string(i)) + "\x01";
    struct Case {
        const char* name;
        std::string pages;  // empty: the embedded ones
        int frames;
        uint64_t hash;
    };
    const Case cases[] = {
        {"embedded", "", 3400, 0xDB8B5E952B4626B4u},
        {"wide and tall", wide + "\x01short\x01\x02" + tall + "\x02", 2400, 0x1776DF50DD9160D2u},
    };
    std::vector<uint8_t> noise(display::FRAME_BYTES + 4096);
    uint32_t seed = 1;
    for (uint8_t& n : noise) n = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    for (const Case& c : cases) {
        if (c.pages.empty()) {
            reset_text_pages();
        } else {
            use_pages(c.pages);
        }
        Buffers b;
        uint64_t h = authoring::HASH_START;
        for (int f = 0; f < c.frames; ++f) {
            std::memcpy(b.frame.data(), noise.data() + (f * 148) % 4096, display::FRAME_BYTES);
            update_text_pages(b.frame.data(), b.text.data(), products());
            text_pages_step();
            h = authoring::hash_bytes(b.frame, h);
            h = authoring::hash_bytes(b.text, h);
        }
        EXPECT_EQ(h, c.hash) << c.name << ": " << std::hex << h;
    }
}

}  // namespace
