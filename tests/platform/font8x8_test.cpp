// The text screen's character set, looked at through the virtual monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/machine/display_render.h"
#include "platform/memory.h"

namespace {

using platform::DisplayFrame;
using platform::machine;

// A character cell as the monitor shows it: ink[y][x].
using Ink = std::array<std::array<bool, 8>, 8>;

// The tests write character codes into text memory, render the screen and look at the pixels, so
// they judge what a user would see and need no access to the font's bytes. glyph() does this for
// one character on an empty screen; put() and render() serve the tests where neighbouring cells
// must fit together. In the 50-row mode set here a glyph row is one pixel row, which cell() counts
// on.
class TextFont : public ::testing::Test {
protected:
    void SetUp() override {
        platform::boot(platform::Settings{});
        machine().vga.set_text_mode(50);
        text_ = platform::conventional(platform::Vga::TEXT_MEMORY, 80 * 50 * 2);
        clear();
    }

    void clear() {
        for (int i = 0; i < 80 * 50; ++i) {
            text_[2 * i] = ' ';
            // Attribute 0x07 has a black background, which ink_at() needs to tell ink from paper.
            text_[2 * i + 1] = 0x07;
        }
    }

    // Writes `chars` at a row and column, light grey on black.
    void put(int row, int column, const std::vector<uint8_t>& chars) {
        // Attributes stay as clear() left them. Nothing checks the column, so a run past column 79
        // goes on in the next row.
        for (size_t i = 0; i < chars.size(); ++i) text_[2 * (row * 80 + column + int(i))] = chars[i];
    }

    DisplayFrame render() {
        DisplayFrame frame;
        platform::render_display(machine().vga, machine().vbe, frame);
        return frame;
    }

    // Any pixel value but 0 counts as ink, so this holds only for text on a black background.
    static bool ink_at(const DisplayFrame& f, int x, int y) { return f.pixels[size_t(y) * f.width + x] != 0; }

    static Ink cell(const DisplayFrame& f, int row, int column) {
        Ink ink{};
        // Cells are taken as 8 pixel rows high. In 25-row mode, where they are 16 high, this would
        // read the wrong lines.
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) ink[y][x] = ink_at(f, column * 8 + x, row * 8 + y);
        }
        return ink;
    }

    // Each character on a screen of its own, at row 0, column 0.
    Ink glyph(uint8_t ch) {
        // Whatever was on the screen is lost, so a test must not call glyph() between its put()
        // and its render().
        clear();
        put(0, 0, {ch});
        return cell(render(), 0, 0);
    }

    static int count(const Ink& ink) {
        int n = 0;
        for (const auto& row : ink) {
            for (bool b : row) n += b;
        }
        return n;
    }

    // Points into the machine's conventional memory, which the fixture doesn't own. SetUp fetches
    // it after the boot and the mode change.
    uint8_t* text_ = nullptr;
};

// The characters drawn for text: printable ASCII, the letters and symbols of
// 0x80..0xAF and 0xE0..0xFE.
std::vector<uint8_t> text_characters() {
    // The shades, lines and blocks from 0xB0 to 0xDF stay out: many of them must fill the last
    // column or the bottom row, which the tests using this list forbid to letters.
    std::vector<uint8_t> chars;
    for (int c = 0x20; c <= 0x7E; ++c) chars.push_back(uint8_t(c));
    for (int c = 0x80; c <= 0xAF; ++c) chars.push_back(uint8_t(c));
    for (int c = 0xE0; c <= 0xFE; ++c) chars.push_back(uint8_t(c));
    return chars;
}

TEST_F(TextFont, PrintableAsciiHasInkAndBlanksAreBlank) {
    for (int c = 0x21; c <= 0x7E; ++c) EXPECT_GT(count(glyph(uint8_t(c))), 0) << "character " << c;
    for (uint8_t c : {0x00, 0x20, 0xFF}) EXPECT_EQ(count(glyph(c)), 0) << "character " << int(c);
}

TEST_F(TextFont, TextCharactersAreDistinctAndKeepTheGapColumn) {
    std::vector<std::pair<uint8_t, Ink>> seen;
    for (uint8_t c : text_characters()) {
        Ink ink = glyph(c);
        // An empty last column keeps letters in neighbouring cells from touching.
        for (int y = 0; y < 8; ++y) EXPECT_FALSE(ink[y][7]) << "character " << int(c) << " row " << y;
        if (c == ' ') continue;
        // Each glyph is compared with those before it, so every pair is compared once. The space
        // is left out of this and is held to the empty column alone.
        for (const auto& [other, other_ink] : seen) {
            EXPECT_NE(ink, other_ink) << "characters " << int(other) << " and " << int(c) << " look alike";
        }
        seen.push_back({c, ink});
    }
}

TEST_F(TextFont, OnlyDescendersReachTheBottomRow) {
    const std::string descenders = ",;_gjpqy";
    const std::vector<uint8_t> high_descenders = {0x80, 0x87, 0x98, 0x9F, 0xE6, 0xED, 0xF4, 0xF5};
    for (uint8_t c : text_characters()) {
        // The two lists are looked up apart, as the first holds ASCII and the second codes from
        // 0x80 up.
        bool descends = descenders.find(char(c)) != std::string::npos ||
                        std::find(high_descenders.begin(), high_descenders.end(), c) != high_descenders.end();
        Ink ink = glyph(c);
        bool bottom = false;
        for (bool b : ink[7]) bottom = bottom || b;
        // Equality works both ways: a listed character must have ink in the bottom row, and any
        // other must have none.
        EXPECT_EQ(bottom, descends) << "character " << int(c);
    }
}

TEST_F(TextFont, ShadesHaveTheirShareOfInkAndTile) {
    // Of a cell's 64 pixels the three shades ink a quarter, a half and three quarters.
    EXPECT_EQ(count(glyph(0xB0)), 16);
    EXPECT_EQ(count(glyph(0xB1)), 32);
    EXPECT_EQ(count(glyph(0xB2)), 48);
    // A field of 0xB1 is a checkerboard across cell edges too.
    for (int row = 0; row < 2; ++row) put(row, 0, {0xB1, 0xB1});
    DisplayFrame f = render();
    // Two by two cells make 16 by 16 pixels. The loops end at 14 because each pixel is compared
    // with the one to its right and the one below; the step from 7 to 8 crosses a cell edge.
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 15; ++x) {
            EXPECT_NE(ink_at(f, x, y), ink_at(f, x + 1, y)) << x << "," << y;
            EXPECT_NE(ink_at(f, x, y), ink_at(f, x, y + 1)) << x << "," << y;
        }
    }
}

TEST_F(TextFont, BlocksFillTheirPart) {
    struct Case {
        uint8_t ch;
        bool (*inked)(int x, int y);
    };
    const Case cases[] = {
        {0xDB, [](int, int) { return true; }},    {0xDC, [](int, int y) { return y >= 4; }},
        {0xDD, [](int x, int) { return x < 4; }}, {0xDE, [](int x, int) { return x >= 4; }},
        {0xDF, [](int, int y) { return y < 4; }},
    };
    for (const auto& c : cases) {
        Ink ink = glyph(c.ch);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(ink[y][x], c.inked(x, y)) << int(c.ch) << " at " << x << "," << y;
        }
    }
}

// The line characters by their arms: 0 none, 1 single, 2 double.
struct LineCase {
    uint8_t ch;
    int up, down, left, right;
};
// Codes 0xB3 to 0xDA in order, without a gap. 0xB5 reads 1, 1, 2, 0: a single line through top and
// bottom and a double arm to the left, so ink is expected at column 3 of the top and bottom rows,
// at rows 2 and 4 of the left edge, and nowhere on the right edge.
constexpr LineCase LINES[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0}, {0xB7, 0, 2, 1, 0},
    {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
    {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1},
    {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2}, {0xCB, 0, 2, 2, 2},
    {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1},
    {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1}, {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2},
    {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

// Where a line of each weight crosses the cell's edge.
std::vector<int> edge_crossings(int weight) {
    // The same positions serve as columns on the top and bottom edges and as rows on the left and
    // right ones. A double line runs on both sides of the single line's place, with 3 as its gap.
    if (weight == 1) return {3};
    if (weight == 2) return {2, 4};
    return {};
}

TEST_F(TextFont, LineArmsMeetTheEdgesWhereNeighboursContinueThem) {
    for (const auto& c : LINES) {
        Ink ink = glyph(c.ch);
        std::vector<int> top, bottom, left, right;
        // Collects every inked position along the four edges. Comparing whole lists catches a
        // stray pixel as well as a missing one, and an edge without an arm must be empty.
        for (int i = 0; i < 8; ++i) {
            if (ink[0][i]) top.push_back(i);
            if (ink[7][i]) bottom.push_back(i);
            if (ink[i][0]) left.push_back(i);
            if (ink[i][7]) right.push_back(i);
        }
        EXPECT_EQ(top, edge_crossings(c.up)) << "character " << int(c.ch);
        EXPECT_EQ(bottom, edge_crossings(c.down)) << "character " << int(c.ch);
        EXPECT_EQ(left, edge_crossings(c.left)) << "character " << int(c.ch);
        EXPECT_EQ(right, edge_crossings(c.right)) << "character " << int(c.ch);
    }
}

// Every stroke of a line character joins the frame it belongs to: each
// connected piece of ink reaches at least two sides of the cell, so there
// are no stubs or loose corners.
TEST_F(TextFont, LineStrokesLeadFromEdgeToEdge) {
    for (const auto& c : LINES) {
        Ink ink = glyph(c.ch);
        // Shared by all the fills of one glyph, so that each piece of ink is started from once, at
        // its first pixel in reading order.
        std::array<std::array<bool, 8>, 8> seen{};
        for (int sy = 0; sy < 8; ++sy) {
            for (int sx = 0; sx < 8; ++sx) {
                if (!ink[sy][sx] || seen[sy][sx]) continue;
                bool sides[4] = {};
                std::vector<std::pair<int, int>> stack = {{sx, sy}};
                seen[sy][sx] = true;
                // A flood fill over one piece, noting which sides of the cell it touches. Pixels
                // that meet only at a corner count as separate pieces.
                while (!stack.empty()) {
                    auto [x, y] = stack.back();
                    stack.pop_back();
                    sides[0] |= y == 0;
                    sides[1] |= y == 7;
                    sides[2] |= x == 0;
                    sides[3] |= x == 7;
                    const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
                    for (int d = 0; d < 4; ++d) {
                        int nx = x + dx[d], ny = y + dy[d];
                        if (nx < 0 || ny < 0 || nx > 7 || ny > 7 || !ink[ny][nx] || seen[ny][nx]) continue;
                        // Marked when pushed, not when popped, so no pixel enters the stack twice.
                        seen[ny][nx] = true;
                        stack.push_back({nx, ny});
                    }
                }
                EXPECT_GE(sides[0] + sides[1] + sides[2] + sides[3], 2)
                    << "character " << int(c.ch) << ", piece at " << sx << "," << sy;
            }
        }
    }
}

TEST_F(TextFont, FramesDrawnFromLineCharactersAreUnbroken) {
    // ╔═╗ over ║ ║ over ╚═╝: the outer and inner lines run on without gaps.
    put(0, 0, {0xC9, 0xCD, 0xBB});
    put(1, 0, {0xBA, ' ', 0xBA});
    put(2, 0, {0xC8, 0xCD, 0xBC});
    DisplayFrame f = render();
    // Outer line through x, y = 2 and 20, inner line through 4 and 18.
    for (int i = 2; i <= 20; ++i) {
        // The third cell starts at pixel 16, so its crossings 2 and 4 lie at 18 and 20. On the
        // right and at the bottom the outer line is therefore the one at 20. The range takes in
        // both ends, and with them the corners.
        EXPECT_TRUE(ink_at(f, i, 2) && ink_at(f, i, 20) && ink_at(f, 2, i) && ink_at(f, 20, i)) << i;
    }
    for (int i = 4; i <= 18; ++i) {
        EXPECT_TRUE(ink_at(f, i, 4) && ink_at(f, i, 18) && ink_at(f, 4, i) && ink_at(f, 18, i)) << i;
    }
    // The gap between the two lines, at 3 and 19, and the middle of the frame must stay empty, or
    // a solid block would pass too.
    EXPECT_FALSE(ink_at(f, 3, 3) || ink_at(f, 19, 19) || ink_at(f, 12, 12) || ink_at(f, 3, 12));
}

TEST_F(TextFont, TwentyFiveRowModeDoublesEveryGlyphRow) {
    // Taken before the mode changes, since cell() reads cells 8 pixel rows high.
    Ink a = glyph('A');
    machine().vga.set_text_mode(25);
    text_ = platform::conventional(platform::Vga::TEXT_MEMORY, 80 * 25 * 2);
    clear();
    put(0, 0, {'A'});
    DisplayFrame f = render();
    // 80 columns of 8 pixels and 25 rows of 16. A wrong size ends the test here, before pixels are
    // looked up by it.
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 400);
    for (int y = 0; y < 16; ++y) {
        // Pixel rows 0 and 1 show glyph row 0, and rows 14 and 15 show glyph row 7.
        for (int x = 0; x < 8; ++x) EXPECT_EQ(ink_at(f, x, y), a[y / 2][x]) << x << "," << y;
    }
}

}  // namespace
