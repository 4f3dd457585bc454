// The statistics overlay: number fields, the small font's widths and
// drawing, right alignment, the mode line and the one pixel below the view.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/present.h"
#include "display/stats_overlay.h"
#include "display/video_modes.h"
#include "engine/engine_init.h"
#include "engine/engine_state.h"

namespace {

using namespace display;

constexpr uint32_t WHITE = 0x00FFFFFF;

struct Frame {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(FRAME_BYTES, 0);
    uint8_t* data() { return bytes.data(); }
    uint32_t at(int x, int y) const {
        uint32_t p;
        std::memcpy(&p, &bytes[y * FRAME_PITCH + x * 4], 4);
        return p;
    }
    // Columns with white ink in rows y0..y1.
    std::vector<int> white_columns(int y0, int y1) const {
        std::vector<int> cols;
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            for (int y = y0; y <= y1; ++y) {
                if (at(x, y) == WHITE) {
                    cols.push_back(x);
                    break;
                }
            }
        }
        return cols;
    }
};

std::string text_of(const uint8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(DecimalField, DigitsRightAlignedInTenCharacters) {
    const struct {
        uint32_t value;
        const char* field;
    } cases[] = {
        {0, "         0"},          {7, "         7"},           {1216, "      1216"},
        {1000000000, "1000000000"}, {4294967295u, "4294967295"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(format_decimal_field(c.value).data()), c.field) << c.value;
}

TEST(DecimalField, FrameRateHasAPointBeforeItsLastDigit) {
    // The 10-character field keeps its first 9 places; its last digit moves
    // one place right, with "." in its old place.
    const struct {
        int32_t tenths;
        const char* field;
    } cases[] = {
        {0, "         .0"},   {5, "         .5"},   {10, "        1.0"},
        {123, "       12.3"}, {909, "       90.9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(format_frame_rate_field(c.tenths).data()), c.field) << c.tenths;
}

TEST(SmallText, WidthsFollowTheGlyphsOfTheFirstLine) {
    const struct {
        const char* text;
        int32_t width;
    } cases[] = {
        {"", 0},
        {"    +fps", 4 * 3 + 5 + 3 + 4 + 3},
        {"i", 2},
        {"m", 6},
        {"+*=", 15},
        {"ab\x01mmmm", 8},     // only the first line
        {"a?B~b", 8},          // bytes without a glyph count nothing
        {"\x86\x84\x94", 12},  // å, ä, ö
        {" 320x200x8", 39},
    };
    for (const auto& c : cases) EXPECT_EQ(small_text_width(c.text), c.width) << c.text;
}

TEST(SmallText, InkIsWhiteAndTheShadowBlackOnePixelRightAndDown) {
    Frame f;
    std::fill(f.bytes.begin(), f.bytes.end(), 0x80);
    draw_small_text(f.data(), 10, 30, "l", 0);  // "l": rows 1..6 of its one column
    for (int y = 31; y <= 36; ++y) {
        EXPECT_EQ(f.at(10, y), WHITE) << y;
        EXPECT_EQ(f.at(11, y + 1), 0u) << y;
    }
    EXPECT_EQ(f.at(10, 30), 0x80808080u);  // paper is left alone
    EXPECT_EQ(f.at(10, 37), 0x80808080u);
    EXPECT_EQ(f.at(11, 31), 0x80808080u);
}

TEST(SmallText, SkipsBytesWithoutAGlyph) {
    Frame with, without;
    draw_small_text(with.data(), 20, 40, "a?B~b\t", 0);
    draw_small_text(without.data(), 20, 40, "ab", 0);
    EXPECT_EQ(with.bytes, without.bytes);
}

TEST(SmallText, PixelsOutsideTheFrameAreLeftOut) {
    // Corners and edges: the shadow of the last column and row falls outside.
    Frame f;
    draw_small_text(f.data(), 316, 232, "mw", 0);
    draw_small_text(f.data(), -3, -5, "mw", 0);
    draw_small_text(f.data(), 100, 238,
                    "\x01"
                    "00",
                    0);
    EXPECT_EQ(f.at(318, 235), WHITE);  // "m" row 3, column 2
    EXPECT_EQ(f.at(1, 0), WHITE);      // "m" row 5, column 4 of the text at (−3, −5)
}

TEST(SmallText, RightAlignmentEndsEveryLineAtTheSameColumn) {
    for (const char* text : {"0", "12345", "4294967295", "ab\x01mmm\x01i"}) {
        Frame f;
        draw_small_text(f.data(), 4, 20, text, 86);
        // Every glyph's advance ends at 90: the last ink column of a line is
        // 88 (3-wide digits and letters) or 89 ("i"), never beyond.
        for (int line = 0; line < 3; ++line) {
            std::vector<int> cols = f.white_columns(20 + 8 * line, 20 + 8 * line + 6);
            if (cols.empty()) continue;
            EXPECT_GE(cols.back(), 88) << text << " line " << line;
            EXPECT_LE(cols.back(), 89) << text << " line " << line;
        }
    }
}

class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        state.object_count = 61;
        state.texture_count = 9;
        state.total_vertices = 2718;
        state.total_faces = 4242;
        state.flare_count = 90;
        state.visible_objects = 12;
        state.faces_drawn = 987;
        state.list_entries = 1077;
        video_mode_state = VideoModeState{};
    }
    // White columns of overlay line `line` (rows 20 + 8 × line .. + 6).
    std::vector<int> line_ink(int line) { return frame.white_columns(20 + 8 * line, 20 + 8 * line + 6); }

    engine::EngineState state{};
    Frame frame;
};

TEST_F(Overlay, ValuesEndAtColumn90) {
    draw_stats_overlay(frame.data(), &state, 123);
    for (int line : {3, 4, 5, 6, 7, 8, 11, 13, 16, 20, 21, 22, 23, 24}) {
        std::vector<int> cols = line_ink(line);
        ASSERT_FALSE(cols.empty()) << line;
        EXPECT_EQ(cols.back(), 88) << "line " << line;
    }
}

TEST_F(Overlay, ModeLineShowsTheModeAndLfbUnlessNoLinearBufferWasSeen) {
    video_mode_state.mode_index = MODE13_INDEX;
    for (LinearState linear : {LinearState::LINEAR, LinearState::UNSET, LinearState::NONE}) {
        Frame f;
        video_mode_state.linear_state = linear;
        draw_stats_overlay(f.data(), &state, 0);
        std::vector<int> cols = f.white_columns(20 + 8 * 19, 20 + 8 * 19 + 6);
        // " 320x200x8" is 39 pixels wide and ends at 90: it starts at 51 with
        // its space, so the "3" inks from 54; the label "    +v.mode" ends
        // at 45.
        std::vector<int> value;
        for (int x : cols) {
            if (x >= 46) value.push_back(x);
        }
        ASSERT_FALSE(value.empty());
        EXPECT_EQ(value.front(), 54);
        if (linear == LinearState::NONE) {
            EXPECT_EQ(value.back(), 88);
        } else {
            EXPECT_EQ(value.back(), 99);  // ".lfb" from 90: ".", "l", "f" and "b" at 97..99
        }
    }
}

TEST_F(Overlay, OnlyThePDescenderInksBelowTheView) {
    draw_stats_overlay(frame.data(), &state, 909);
    EXPECT_EQ(frame.white_columns(220, 220), std::vector<int>{24});
    EXPECT_TRUE(frame.white_columns(221, 239).empty());
    // The frame loop clears it; the overlay's shadows there are black already.
    std::memset(frame.data() + 220 * FRAME_PITCH + 24 * 4, 0, 4);
    for (int y = 220; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) ASSERT_EQ(frame.at(x, y), 0u) << x << ", " << y;
    }
}

TEST_F(Overlay, WritesOnlyTheLeftColumnOfThePicture) {
    draw_stats_overlay(frame.data(), &state, 4294);
    std::vector<int> cols = frame.white_columns(0, FRAME_HEIGHT - 1);
    ASSERT_FALSE(cols.empty());
    EXPECT_EQ(cols.front(), 4);
    EXPECT_LT(cols.back(), 120);
    EXPECT_TRUE(frame.white_columns(0, 19).empty());
}

}  // namespace
