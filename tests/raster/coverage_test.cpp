// The coverage of a near-to-far pass: the bit operations against a plain
// model, and the writers, which with the coverage on fill exactly the
// pixels no nearer primitive covers, with the values the painter's order
// leaves there.
#include "raster/coverage.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster/fill_rules.h"
#include "raster/fill_textured.h"
#include "raster/reciprocals.h"
#include "raster_test_frame.h"

namespace {

using engine::Vertex;
using raster_test::GuardedFrame;
using raster_test::screen_vertex;

// One row as a plain array of flags.
struct ModelRow {
    bool covered[raster::FRAME_WIDTH] = {};
};

void expect_row(int32_t row, const ModelRow& m) {
    for (int32_t x = 0; x < raster::FRAME_WIDTH; ++x) {
        ASSERT_EQ((raster::coverage.rows[row][x >> 6] >> (x & 63) & 1) != 0, m.covered[x]) << x;
    }
    ASSERT_EQ(raster::coverage.rows[row][raster::COVERAGE_WORDS - 1], 0u) << "the spare word stays clear";
}

TEST(Coverage, SpansAreClaimedFoundAndWalkedAsAPlainModelSaysAcrossWordBoundaries) {
    raster::set_fill_view(raster_test::FULL_VIEW);
    raster::coverage_start();
    std::mt19937 rng(3);
    ModelRow model;
    const int32_t row = 239;
    // Spans that start and end at the word edges, and random ones.
    std::vector<std::pair<int32_t, int32_t>> spans = {{63, 64}, {64, 65},  {0, 64},    {256, 320}, {300, 320},
                                                      {1, 65},  {62, 130}, {128, 192}, {5, 319}};
    for (int i = 0; i < 3000; ++i) {
        int32_t x0 = int32_t(rng() % 320);
        int32_t n = 1 + int32_t(rng() % (rng() % 4 == 0 ? 320 : 40));
        spans.push_back({x0, std::min(x0 + n, 320)});
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        auto [x0, x1] = spans[i];
        SCOPED_TRACE(testing::Message() << "span " << x0 << ".." << x1);
        if (i % 97 == 0) {
            raster::coverage_start();
            model = ModelRow{};
        }
        int open = 0, hidden = 0;
        for (int32_t x = x0; x < x1; ++x) (model.covered[x] ? hidden : open) += 1;
        raster::SpanCover want = open == 0     ? raster::SpanCover::HIDDEN
                                 : hidden == 0 ? raster::SpanCover::OPEN
                                               : raster::SpanCover::PARTIAL;
        EXPECT_EQ(raster::span_cover(row, x0, x1), want);

        std::vector<std::pair<int32_t, int32_t>> runs, want_runs;
        raster::for_each_open_run(row, x0, x1, [&](int32_t a, int32_t b) { runs.push_back({a, b}); });
        for (int32_t x = x0; x < x1; ++x) {
            if (model.covered[x]) continue;
            if (!want_runs.empty() && want_runs.back().second == x) {
                want_runs.back().second = x + 1;
            } else {
                want_runs.push_back({x, x + 1});
            }
        }
        EXPECT_EQ(runs, want_runs);

        if (x1 - x0 <= 64) {
            uint64_t before = 0;
            for (int32_t x = x0; x < x1; ++x) before |= uint64_t(model.covered[x]) << (x - x0);
            EXPECT_EQ(raster::bits_from(raster::coverage.rows[row], x0) & raster::low_bits(x1 - x0), before);
            if (x1 - x0 <= int32_t(raster::CLAIM_BYTES_MAX) && i % 2 == 0) {
                EXPECT_EQ(raster::claim_bytes(row, x0, uint32_t(x1 - x0)), before);
            } else {
                EXPECT_EQ(raster::claim_span(row, x0, uint32_t(x1 - x0)), before);
            }
        } else {
            raster::cover(row, x0, x1);
        }
        for (int32_t x = x0; x < x1; ++x) model.covered[x] = true;
        expect_row(row, model);
        if (HasFatalFailure()) return;
    }
    raster::coverage_stop();
}

// A rectangle is covered only when every one of its pixels is: with the
// whole frame covered but one pixel, each rectangle is covered exactly when
// that pixel lies outside it, at the word edges and the ends of the rows.
TEST(Coverage, ARectangleIsCoveredUnlessItHoldsTheOneOpenPixel) {
    struct Rect {
        int32_t r0, r1, c0, c1;
    };
    const Rect rects[] = {{0, 1, 0, 1},   {0, 240, 0, 320},  {10, 19, 63, 65},     {10, 19, 64, 128},
                          {5, 6, 1, 319}, {100, 140, 0, 64}, {200, 240, 256, 320}, {17, 33, 100, 260}};
    const int32_t open_columns[] = {0, 1, 62, 63, 64, 65, 127, 128, 255, 256, 318, 319};
    const int32_t open_rows[] = {0, 5, 9, 10, 16, 17, 18, 19, 33, 239};
    for (int32_t oy : open_rows) {
        for (int32_t ox : open_columns) {
            raster::coverage_start();
            for (int32_t row = 0; row < raster::FRAME_HEIGHT; ++row)
                raster::cover(row, 0, raster::FRAME_WIDTH);
            raster::coverage.rows[oy][ox >> 6] &= ~(uint64_t(1) << (ox & 63));
            for (const Rect& r : rects) {
                bool holds = oy >= r.r0 && oy < r.r1 && ox >= r.c0 && ox < r.c1;
                EXPECT_EQ(raster::rect_covered(r.r0, r.r1, r.c0, r.c1), !holds)
                    << "open pixel " << ox << "," << oy << " rect rows " << r.r0 << ".." << r.r1
                    << " columns " << r.c0 << ".." << r.c1;
            }
        }
    }
    raster::coverage_stop();
}

// Every pixel a filler writes lies in the rectangle triangle_bounds gives,
// for ordinary triangles, slivers a fraction of a row high, edges of just
// under 256 pixels a row, rows far above and below the view and corners
// far outside it.
TEST(TriangleBounds, HoldEveryPixelEitherFillerWrites) {
    raster::build_reciprocal_table();
    raster::set_fill_view(raster_test::INTRO_VIEW);
    std::mt19937 rng(11);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<uint8_t> image(256 * 256, 7);
    std::vector<uint32_t> shade(256 * 256, 0x123456u);
    engine::FillContext context{};
    context.image = image.data();
    context.shade = shade.data();
    context.u_scale = 255.0f;
    context.v_scale = 255.0f;
    context.colour = 0x654321u;
    const uint32_t EMPTY = 0xFFFFFFFFu;
    GuardedFrame frame(EMPTY);
    context.frame = frame.frame();
    int bounded = 0;
    for (int i = 0; i < 6000; ++i) {
        float x[3], y[3];
        int kind = i % 4;
        for (int k = 0; k < 3; ++k) {
            if (kind == 0) {  // ordinary
                x[k] = uniform(-40, 360);
                y[k] = uniform(0, 240);
            } else if (kind == 1) {  // a sliver across one row boundary, up to 255 pixels wide a row
                float row = float(int(uniform(18, 222)));
                y[k] = k == 0 ? row - uniform(0, 0.01f) : row + uniform(0, 0.01f);
                x[k] = uniform(-10, 330);
            } else if (kind == 2) {  // steep edges near the limit of the bound
                y[k] = uniform(19, 23) + float(k);
                x[k] = k == 0 ? uniform(0, 20) : x[0] + uniform(200, 255.9f) * (y[k] - y[0]);
            } else {  // large, with corners far outside the view
                x[k] = uniform(-2048, 2048);
                y[k] = uniform(-2048, 2048);
            }
        }
        Vertex v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = screen_vertex(x[k], y[k], uniform(-300, -2), uniform(0, 1), uniform(0, 1));
        raster::TriangleRows t;
        raster::PixelRect r;
        if (!raster::triangle_rows(v[0], v[1], v[2], t) || !raster::triangle_bounds(t, r)) continue;
        ++bounded;
        for (raster::Filler filler : {raster::fill_textured_triangle, raster::fill_flat_triangle}) {
            filler(v[0], v[1], v[2], context);
            ASSERT_EQ(frame.changed_outside(EMPTY, r.col0, r.col1, r.row0, r.row1), 0)
                << "triangle " << i << ": (" << x[0] << "," << y[0] << ") (" << x[1] << "," << y[1] << ") ("
                << x[2] << "," << y[2] << ")";
            std::fill(frame.frame(), frame.frame() + raster::FRAME_PIXELS, EMPTY);
        }
    }
    EXPECT_GT(bounded, 3000);
    EXPECT_TRUE(frame.guards_intact());
}

class CoveredFill : public ::testing::Test {
protected:
    void SetUp() override {
        raster::build_reciprocal_table();
        raster::set_fill_view(raster_test::INTRO_VIEW);
        for (uint8_t& t : image) t = uint8_t(rng());
        for (uint32_t& p : shade) p = rng() & 0x00FFFFFFu;
        context.image = image.data();
        context.shade = shade.data();
        context.u_scale = 255.0f;
        context.v_scale = 127.0f;
    }
    void TearDown() override { raster::coverage_stop(); }

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    Vertex random_vertex(float cx, float cy, float size) {
        return screen_vertex(cx + uniform(-size, size), cy + uniform(-size, size), uniform(-300, -2),
                             uniform(-1, 2), uniform(-1, 2), uniform(1, 255));
    }
    static void fill_pattern(GuardedFrame& f) {
        for (uint32_t i = 0; i < raster::FRAME_PIXELS; ++i)
            f.frame()[i] = (i * 2654435761u >> 4) & 0x00FFFFFFu;
    }

    std::mt19937 rng{5};
    std::vector<uint8_t> image = std::vector<uint8_t>(256 * 256);
    std::vector<uint32_t> shade = std::vector<uint32_t>(256 * 256);
    std::vector<Vertex> scratch = std::vector<Vertex>(raster::CLIP_SCRATCH_VERTICES);
    engine::FillContext context{};
};

// Two faces, the first nearer: drawn far to near without the coverage, and
// near to far with it. The faces are large and cut by the view's edges, so
// spans are long and partly hidden, and the clipper's fans have shared
// edges, where two of a fan's triangles may both reach a pixel. Both ways
// of taking the texel index draw them.
TEST_F(CoveredFill, NearToFarLeavesWhatFarToNearLeaves) {
    GuardedFrame painter, covered;
    for (int i = 0; i < 1200; ++i) {
        SCOPED_TRACE(i);
        raster::set_textured_filler_pext(i % 2 == 1);
        Vertex near[3], far[3];
        float size = i % 3 == 0 ? 400.0f : 120.0f;
        for (Vertex& v : near) v = random_vertex(uniform(0, 320), uniform(20, 220), size);
        for (Vertex& v : far) v = random_vertex(uniform(0, 320), uniform(20, 220), size);
        raster::Filler near_filler = i % 4 == 3 ? raster::fill_flat_triangle : raster::fill_textured_triangle;
        context.colour = rng() & 0x00FFFFFFu;
        auto draw = [&](const Vertex* v, raster::Filler filler) {
            if (((v[0].flags | v[1].flags | v[2].flags) & engine::VTX_OUTCODE) == 0) {
                filler(v[0], v[1], v[2], context);
            } else {
                raster::clip_face_to_view(v[0], v[1], v[2], filler, context, scratch);
            }
        };
        fill_pattern(painter);
        context.frame = painter.frame();
        draw(far, raster::fill_textured_triangle);
        draw(near, near_filler);

        fill_pattern(covered);
        context.frame = covered.frame();
        raster::coverage_start();
        draw(near, near_filler);
        draw(far, raster::fill_textured_triangle);
        raster::coverage_stop();
        ASSERT_TRUE(std::equal(painter.frame(), painter.frame() + raster::FRAME_PIXELS, covered.frame()));
    }
    raster::set_textured_filler_pext(true);
    EXPECT_TRUE(covered.guards_intact());
}

// A triangle under covered pixels but one: near to far it writes that one
// pixel, with the value the painter's order gives it, and counts it alone;
// with the last pixel covered it writes nothing.
TEST_F(CoveredFill, AFarTriangleWritesItsOneOpenPixelAndNothingWhenAllAreCovered) {
    const float corners[][6] = {{40.3f, 30.7f, 200.9f, 60.2f, 90.5f, 190.1f},
                                {300.2f, 21.5f, 310.8f, 218.4f, 5.1f, 120.6f},
                                {64.0f, 50.0f, 128.0f, 50.5f, 64.2f, 51.9f}};
    for (const auto& c : corners) {
        Vertex v[3] = {random_vertex(c[0], c[1], 0), random_vertex(c[2], c[3], 0),
                       random_vertex(c[4], c[5], 0)};
        GuardedFrame painter, covered;
        fill_pattern(painter);
        fill_pattern(covered);
        context.frame = painter.frame();
        raster::fill_textured_triangle(v[0], v[1], v[2], context);
        std::vector<uint32_t> drawn;
        for (uint32_t i = 0; i < raster::FRAME_PIXELS; ++i) {
            if (painter.frame()[i] != covered.frame()[i]) drawn.push_back(i);
        }
        ASSERT_GT(drawn.size(), 2u);
        for (uint32_t open : {drawn.front(), drawn[drawn.size() / 2], drawn.back()}) {
            SCOPED_TRACE(open);
            fill_pattern(covered);
            context.frame = covered.frame();
            raster::coverage_start();
            for (int32_t row = 0; row < raster::FRAME_HEIGHT; ++row)
                raster::cover(row, 0, raster::FRAME_WIDTH);
            raster::coverage.rows[open / raster::FRAME_WIDTH][open % raster::FRAME_WIDTH >> 6] &=
                ~(uint64_t(1) << (open % raster::FRAME_WIDTH & 63));
            uint64_t filled = raster::pixels_filled;
            raster::fill_textured_triangle(v[0], v[1], v[2], context);
            EXPECT_EQ(raster::pixels_filled - filled, 1u);
            filled = raster::pixels_filled;
            raster::fill_textured_triangle(v[0], v[1], v[2], context);
            EXPECT_EQ(raster::pixels_filled - filled, 0u);
            raster::coverage_stop();
            GuardedFrame want;
            fill_pattern(want);
            want.frame()[open] = painter.frame()[open];
            EXPECT_TRUE(std::equal(want.frame(), want.frame() + raster::FRAME_PIXELS, covered.frame()));
        }
    }
}

// A flare adds its light only where nothing nearer covers the pixel, and
// the sum goes on at the end, saturating as the direct adds do.
TEST_F(CoveredFill, FlareLightGoesUnderNearerFacesAndOverFartherOnes) {
    raster::set_flare_view(raster_test::INTRO_VIEW);
    raster_test::FlareMapsBlock maps;
    GuardedFrame painter, covered;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        Vertex near[3], far[3];
        for (Vertex& v : near) v = random_vertex(uniform(40, 280), uniform(40, 200), 80.0f);
        for (Vertex& v : far) v = random_vertex(uniform(40, 280), uniform(40, 200), 80.0f);
        float fx[3], fy[3], h[3];
        for (int k = 0; k < 3; ++k) {
            fx[k] = uniform(-20, 340);
            fy[k] = uniform(0, 240);
            h[k] = uniform(2, 90);
        }
        // Far to near: a flare, the far face, a flare, the near face, a flare.
        fill_pattern(painter);
        context.frame = painter.frame();
        raster::blit_flare(fx[0], fy[0], h[0], 255.0f / (2 * h[0]), painter.frame());
        raster::fill_textured_triangle(far[0], far[1], far[2], context);
        raster::blit_flare(fx[1], fy[1], h[1], 255.0f / (2 * h[1]), painter.frame());
        raster::fill_textured_triangle(near[0], near[1], near[2], context);
        raster::blit_flare(fx[2], fy[2], h[2], 255.0f / (2 * h[2]), painter.frame());

        fill_pattern(covered);
        context.frame = covered.frame();
        raster::coverage_start();
        raster::blit_flare(fx[2], fy[2], h[2], 255.0f / (2 * h[2]), covered.frame());
        raster::fill_textured_triangle(near[0], near[1], near[2], context);
        raster::blit_flare(fx[1], fy[1], h[1], 255.0f / (2 * h[1]), covered.frame());
        raster::fill_textured_triangle(far[0], far[1], far[2], context);
        raster::blit_flare(fx[0], fy[0], h[0], 255.0f / (2 * h[0]), covered.frame());
        raster::coverage_stop();
        raster::flare_light_add(covered.frame());
        ASSERT_TRUE(std::equal(painter.frame(), painter.frame() + raster::FRAME_PIXELS, covered.frame()));
    }
}

}  // namespace
