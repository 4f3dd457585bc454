// The triangle fillers: the shared row and span rules, texture sampling and
// light, and that nothing is ever written outside the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "raster/fillers.h"
#include "raster/reciprocals.h"
#include "raster_test_frame.h"

namespace {

using engine::Vertex;
using raster_test::GuardedFrame;
using raster_test::screen_vertex;

constexpr uint32_t FLAT_COLOUR = 0x00123456;

// A texture whose texel is its column (or its row), and a shading table
// whose pixel spells the level and the texel: 0x00LLPP00 + 1.
struct TestTexture {
    std::vector<uint8_t> image = std::vector<uint8_t>(256 * 256);
    std::vector<uint32_t> shade = std::vector<uint32_t>(256 * 256);

    explicit TestTexture(bool by_row = false) {
        for (uint32_t t = 0; t < 256; ++t) {
            for (uint32_t s = 0; s < 256; ++s) image[t * 256 + s] = uint8_t(by_row ? t : s);
        }
        for (uint32_t l = 0; l < 256; ++l) {
            for (uint32_t p = 0; p < 256; ++p) shade[l * 256 + p] = (l << 16) | (p << 8) | 1u;
        }
    }
    engine::FillContext context(uint32_t* frame) const {
        return {image.data(), shade.data(), 255.0f, 255.0f, FLAT_COLOUR, frame};
    }
};

uint32_t level_of(uint32_t pixel) { return (pixel >> 16) & 0xFF; }
uint32_t texel_of(uint32_t pixel) { return (pixel >> 8) & 0xFF; }

class Fillers : public ::testing::Test {
protected:
    void SetUp() override {
        raster::build_reciprocal_table();
        raster::set_fill_view(raster_test::INTRO_VIEW);
    }
    TestTexture texture;
};

struct FillerCase {
    const char* name;
    raster::Filler filler;
};
const FillerCase BOTH_FILLERS[] = {{"flat", raster::fill_flat_triangle},
                                   {"textured", raster::fill_textured_triangle}};

// Columns [first, end) of row y that differ from 0, or {0, 0}.
std::pair<int, int> row_span(GuardedFrame& f, int y) {
    int first = -1, end = -1;
    for (int x = 0; x < raster::FRAME_WIDTH; ++x) {
        if (f.at(x, y) != 0) {
            if (first < 0) first = x;
            end = x + 1;
        }
    }
    return first < 0 ? std::pair{0, 0} : std::pair{first, end};
}

TEST_F(Fillers, RowsThatTruncateToOneRowDrawNothing) {
    for (const auto& c : BOTH_FILLERS) {
        GuardedFrame f;
        auto ctx = texture.context(f.frame());
        c.filler(screen_vertex(10, 50.1f), screen_vertex(200, 50.9f), screen_vertex(100, 50.5f), ctx);
        EXPECT_EQ(f.changed(0), 0) << c.name;
    }
}

// Row k is drawn with the edges at y = k + 1 and covers trunc(left) ..
// trunc(right) − 1: a flat top draws only the lower part, a flat bottom only
// the upper part.
TEST_F(Fillers, FlatTopAndFlatBottomFollowTheRowRule) {
    for (const auto& c : BOTH_FILLERS) {
        GuardedFrame top;
        auto ctx = texture.context(top.frame());
        c.filler(screen_vertex(50, 30), screen_vertex(10, 70), screen_vertex(10, 30), ctx);
        GuardedFrame bottom;
        ctx.frame = bottom.frame();
        c.filler(screen_vertex(10, 70), screen_vertex(10, 30), screen_vertex(50, 70), ctx);
        for (int y = 0; y < raster::FRAME_HEIGHT; ++y) {
            // Flat top: right edge x = 50 − (y − 30), sampled at y = k + 1.
            std::pair<int, int> want_top = (y >= 30 && y < 69) ? std::pair{10, 79 - y} : std::pair{0, 0};
            // Flat bottom: right edge x = 10 + (y − 30).
            std::pair<int, int> want_bottom = (y >= 30 && y < 70) ? std::pair{10, y - 19} : std::pair{0, 0};
            EXPECT_EQ(row_span(top, y), want_top) << c.name << " flat top, row " << y;
            EXPECT_EQ(row_span(bottom, y), want_bottom) << c.name << " flat bottom, row " << y;
        }
    }
}

// Span ends at fractional x: a row covers trunc(left) .. trunc(right) − 1,
// the integer parts, never the nearest integers. A vertical edge at x.75
// and a slanted one of slope ±1/2 (fractions .25 and .75 by turns) make
// every row tell flooring from rounding.
TEST_F(Fillers, FractionalSpanEndsTakeTheirIntegerParts) {
    const struct {
        const char* name;
        std::array<float, 6> xy;
        float left_x0, left_slope, right_x0, right_slope;  // edge x at y = 30 and dx/dy
    } cases[] = {
        {"vertical left edge", {10.75f, 30, 10.75f, 90, 40.75f, 90}, 10.75f, 0.0f, 10.75f, 0.5f},
        {"vertical right edge", {50.75f, 30, 50.75f, 90, 20.75f, 90}, 50.75f, -0.5f, 50.75f, 0.0f},
        {"both slanted", {100.25f, 30, 70.25f, 90, 130.25f, 90}, 100.25f, -0.5f, 100.25f, 0.5f},
    };
    for (const auto& c : BOTH_FILLERS) {
        for (const auto& t : cases) {
            GuardedFrame f;
            auto ctx = texture.context(f.frame());
            c.filler(screen_vertex(t.xy[0], t.xy[1]), screen_vertex(t.xy[2], t.xy[3]),
                     screen_vertex(t.xy[4], t.xy[5]), ctx);
            for (int y = 30; y < 90; ++y) {
                // Row y is drawn with the edges at y + 1.
                float left = t.left_x0 + t.left_slope * float(y + 1 - 30);
                float right = t.right_x0 + t.right_slope * float(y + 1 - 30);
                std::pair<int, int> want{int(std::floor(left)), int(std::floor(right))};
                if (want.second <= want.first) want = {0, 0};
                EXPECT_EQ(row_span(f, y), want) << c.name << ", " << t.name << ", row " << y;
            }
            EXPECT_EQ(f.changed_outside(0, 0, 320, 30, 90), 0) << c.name << ", " << t.name;
        }
    }
}

TEST_F(Fillers, VertexOnXmaxAndYmaxCoversColumn319AndRow219Only) {
    for (const auto& c : BOTH_FILLERS) {
        GuardedFrame f;
        auto ctx = texture.context(f.frame());
        c.filler(screen_vertex(320, 20), screen_vertex(320, 220), screen_vertex(0, 220), ctx);
        auto [x0, x1] = row_span(f, 219);
        EXPECT_LE(x0, 1) << c.name;
        EXPECT_EQ(x1, 320) << c.name;
        EXPECT_NE(f.at(319, 20), 0u) << c.name;
        EXPECT_EQ(f.changed_outside(0, 0, 320, 20, 220), 0) << c.name;
        EXPECT_TRUE(f.guards_intact()) << c.name;
    }
}

// A left end on xmin truncated from a value just below it would reach
// column −1: the last pixel of the row above, or before the frame on row 0.
TEST_F(Fillers, SpanEndsStayInsideTheViewForAVertexOnXmin) {
    for (const auto& c : BOTH_FILLERS) {
        GuardedFrame f;
        auto ctx = texture.context(f.frame());
        c.filler(screen_vertex(320, 210.107437f), screen_vertex(0, 220), screen_vertex(249.325333f, 220),
                 ctx);
        EXPECT_EQ(f.at(319, 218), 0u) << c.name;
        EXPECT_EQ(f.changed_outside(0, 0, 320, 210, 220), 0) << c.name;

        raster::set_fill_view(raster_test::FULL_VIEW);
        GuardedFrame top;
        ctx.frame = top.frame();
        c.filler(screen_vertex(320, 0.00054f), screen_vertex(0, 1), screen_vertex(249.325333f, 1), ctx);
        EXPECT_TRUE(top.guards_intact()) << c.name;
        EXPECT_EQ(top.changed_outside(0, 0, 320, 0, 1), 0) << c.name;
        raster::set_fill_view(raster_test::INTRO_VIEW);
    }
}

TEST_F(Fillers, FlatFillerWritesItsColour) {
    GuardedFrame f;
    auto ctx = texture.context(f.frame());
    raster::fill_flat_triangle(screen_vertex(10, 30), screen_vertex(200, 40), screen_vertex(60, 150), ctx);
    int drawn = 0;
    for (uint32_t p : std::span(f.frame(), raster::FRAME_PIXELS)) {
        if (p != 0) {
            EXPECT_EQ(p, FLAT_COLOUR);
            ++drawn;
        }
    }
    EXPECT_GT(drawn, 5000);
}

// With S = x + 0.5 and T = y + 0.5 on screen (constant depth), pixel (c, k)
// shows texel column c + 1 and row k + 1: it samples the point (c + 1,
// k + 1). The rows of the triangle have spans of every length 1..150, so
// every split into a short segment and full segments of 16 occurs,
// including none (16 × B) and only a short one (below 16).
TEST_F(Fillers, TexturedPixelSamplesThePointOneRightOneDown) {
    auto u_at = [](float x) { return (x + 0.5f) / 255.0f; };
    for (bool by_row : {false, true}) {
        TestTexture tex(by_row);
        GuardedFrame f;
        auto ctx = tex.context(f.frame());
        Vertex a = screen_vertex(10, 30, -50, u_at(10), u_at(30), 100.5f);
        Vertex b = screen_vertex(160, 30, -50, u_at(160), u_at(30), 100.5f);
        Vertex c = screen_vertex(10, 180, -50, u_at(10), u_at(180), 100.5f);
        raster::fill_textured_triangle(a, b, c, ctx);
        std::vector<int> lengths;
        for (int y = 30; y < 180; ++y) {
            auto [x0, x1] = row_span(f, y);
            lengths.push_back(x1 - x0);
            for (int x = x0; x < x1; ++x) {
                uint32_t p = f.at(x, y);
                ASSERT_EQ(texel_of(p), uint32_t(by_row ? y + 1 : x + 1) & 0xFF) << x << "," << y;
                ASSERT_EQ(level_of(p), 100u) << x << "," << y;
            }
        }
        for (int n : {1, 15, 16, 17, 32, 48, 149}) {
            EXPECT_NE(std::find(lengths.begin(), lengths.end(), n), lengths.end()) << n;
        }
    }
}

// Texture coordinates wrap every 256 texels in both directions: S = 256.5
// and S = −255.5 sample the texel column of S = 0.5.
TEST_F(Fillers, TexturePositionWrapsEvery256Texels) {
    for (float s : {0.5f, 256.5f, -255.5f, 1.5f}) {
        GuardedFrame f;
        auto ctx = texture.context(f.frame());
        float u = s / 255.0f;
        raster::fill_textured_triangle(screen_vertex(0, 40, -30, u, 0.0f),
                                       screen_vertex(200, 60, -80, u, 0.0f),
                                       screen_vertex(40, 200, -30, u, 0.0f), ctx);
        int drawn = 0;
        for (uint32_t p : std::span(f.frame(), raster::FRAME_PIXELS)) {
            if (p == 0) continue;
            ++drawn;
            ASSERT_EQ(texel_of(p), s == 1.5f ? 1u : 0u) << s;
        }
        EXPECT_GT(drawn, 1000);
    }
}

TEST_F(Fillers, TexelIndexZeroIsDrawn) {
    TestTexture tex;
    std::fill(tex.image.begin(), tex.image.end(), 0);
    GuardedFrame f;
    auto ctx = tex.context(f.frame());
    raster::fill_textured_triangle(screen_vertex(10, 30), screen_vertex(100, 30), screen_vertex(10, 120),
                                   ctx);
    // Rows 30..118 of the right triangle hold 89, 88, …, 1 pixels.
    EXPECT_EQ(f.changed(0), 89 * 90 / 2);
}

// Between two perspective points the light steps linearly, and with strong
// perspective the steps overshoot the corners' range near a span's end:
// past 255 or below 0 the level saturates instead of wrapping into a speck
// of the other end.
TEST_F(Fillers, LightLevelSaturatesInsteadOfWrapping) {
    const struct {
        float light[3];
        uint32_t lo, hi;
    } cases[] = {
        {{255.0f, 191.7f, 159.4f}, 151, 255},  // overshoots 255
        {{1.0f, 153.4f, 127.5f}, 0, 161},      // undershoots 0
    };
    for (const auto& c : cases) {
        GuardedFrame f;
        auto ctx = texture.context(f.frame());
        raster::fill_textured_triangle(screen_vertex(258.365f, 95.517f, -13.850f, 0, 0, c.light[0]),
                                       screen_vertex(208.736f, 205.502f, -1956.876f, 0, 0, c.light[1]),
                                       screen_vertex(204.108f, 165.200f, -3.505f, 0, 0, c.light[2]), ctx);
        int drawn = 0;
        for (uint32_t p : std::span(f.frame(), raster::FRAME_PIXELS)) {
            if (p == 0) continue;
            ++drawn;
            ASSERT_GE(level_of(p), c.lo);
            ASSERT_LE(level_of(p), c.hi);
        }
        EXPECT_GT(drawn, 1000);
    }
}

// A face seen at a grazing angle: the span's last perspective point lies a
// pixel past its right edge, where w is about 0. The point is not used, so
// the light stays between the corners' levels.
TEST_F(Fillers, GrazingFaceKeepsItsLightBetweenTheCorners) {
    GuardedFrame f;
    auto ctx = texture.context(f.frame());
    Vertex a = screen_vertex(189.59314f, 95.85934f, -212.18f, 0.2f, 0.9f, 200.0f);
    Vertex b = screen_vertex(184.83824f, 67.47281f, -222.50f, 0.9f, 0.1f, 120.0f);
    Vertex c = screen_vertex(185.79047f, 72.00549f, -269.43f, 0.5f, 0.5f, 60.0f);
    raster::fill_textured_triangle(a, b, c, ctx);
    int drawn_73 = 0;
    for (int y = 0; y < raster::FRAME_HEIGHT; ++y) {
        for (int x = 0; x < raster::FRAME_WIDTH; ++x) {
            uint32_t p = f.at(x, y);
            if (p == 0) continue;
            if (y == 73) ++drawn_73;
            EXPECT_GE(level_of(p), 59u) << x << "," << y;
            EXPECT_LE(level_of(p), 200u) << x << "," << y;
        }
    }
    EXPECT_GT(drawn_73, 0);
    EXPECT_EQ(f.changed_outside(0, 180, 195, 67, 96), 0);
}

TEST_F(Fillers, FillNothingDrawsNothing) {
    GuardedFrame f;
    auto ctx = texture.context(f.frame());
    raster::fill_nothing(screen_vertex(10, 30), screen_vertex(100, 30), screen_vertex(10, 120), ctx);
    EXPECT_EQ(f.changed(0), 0);
}

TEST(FillerTable, PicksTheFillerOfAFaceByItsKind) {
    EXPECT_EQ(raster::filler_of(engine::FillerKind::TEXTURED), raster::fill_textured_triangle);
    EXPECT_EQ(raster::filler_of(engine::FillerKind::FLAT), raster::fill_flat_triangle);
    EXPECT_EQ(raster::filler_of(engine::FillerKind::NOTHING), raster::fill_nothing);
    EXPECT_EQ(raster::filler_of(engine::FillerKind(7)), raster::fill_nothing);
}

// Degenerate geometry hands the fillers NaN, infinities and huge values:
// they may draw garbage, but only inside the view. (The sanitizer build
// also checks every float-to-integer conversion on the way.)
TEST_F(Fillers, NothingIsWrittenOutsideTheViewWhateverTheFloats) {
    const std::array<float, 4> view = {8.0f, 300.0f, 20.0f, 220.0f};
    raster::set_fill_view(view);
    raster_test::WildFloats wild(4);
    GuardedFrame f;
    auto ctx = texture.context(f.frame());
    for (int i = 0; i < 3000; ++i) {
        Vertex v[3];
        for (Vertex& x : v) {
            x = Vertex{};
            x.view_x = wild.next(-400, 700);
            x.view_y = wild.next(-200, 400);
            x.inverse_z = wild.next(-2, 0.1f);
            x.u = wild.next(-3, 3);
            x.v = wild.next(-3, 3);
            x.light = wild.next(-10, 300);
        }
        raster::Filler filler = (i & 1) ? raster::fill_flat_triangle : raster::fill_textured_triangle;
        filler(v[0], v[1], v[2], ctx);
    }
    EXPECT_TRUE(f.guards_intact());
    EXPECT_EQ(f.changed_outside(0, 8, 300, 20, 220), 0);
    EXPECT_GT(f.changed(0), 0);
}

}  // namespace
