// The flare drawer: clipping, level choice, the saturating add into blue.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "raster/coverage.h"
#include "raster/flares.h"
#include "raster_test_frame.h"

namespace {

using raster_test::GuardedFrame;

constexpr uint32_t BACKGROUND = 0x00A0B000;  // red A0, green B0, blue 0

class BlitFlare : public ::testing::Test {
protected:
    void SetUp() override {
        raster::set_flare_view(raster_test::INTRO_VIEW);
        raster::forced_flare_level = -1;
    }
    void TearDown() override { raster::forced_flare_level = -1; }
    raster_test::FlareMapsBlock maps;
};

TEST_F(BlitFlare, FlareOutsideTheViewDrawsNothing) {
    const struct {
        const char* side;
        float sx, sy;
    } cases[] = {
        {"left", -20.5f, 120}, {"right", 340.5f, 120}, {"above", 160, -1.5f}, {"below", 160, 240.5f}};
    for (const auto& c : cases) {
        GuardedFrame f(BACKGROUND);
        raster::blit_flare(c.sx, c.sy, 10.0f, 255.0f / 20.0f, f.frame());
        EXPECT_EQ(f.changed(BACKGROUND), 0) << c.side;
    }
}

// Cut at an edge, a flare keeps the pixels it has inside: the map position
// moves on with the cut.
TEST_F(BlitFlare, FlareOverAnEdgeKeepsItsVisiblePart) {
    const struct {
        const char* edge;
        std::array<float, 4> view;
    } cases[] = {
        {"left", {100, 320, 0, 240}},
        {"right", {0, 130, 0, 240}},
        {"top", {0, 320, 110, 240}},
        {"bottom", {0, 320, 0, 131}},
    };
    for (const auto& c : cases) {
        GuardedFrame whole(BACKGROUND), cut(BACKGROUND);
        raster::set_flare_view(raster_test::FULL_VIEW);
        raster::blit_flare(115.3f, 120.7f, 40.2f, 255.0f / 80.4f, whole.frame());
        raster::set_flare_view(c.view);
        raster::blit_flare(115.3f, 120.7f, 40.2f, 255.0f / 80.4f, cut.frame());
        int inside = 0;
        for (int y = 0; y < raster::FRAME_HEIGHT; ++y) {
            for (int x = 0; x < raster::FRAME_WIDTH; ++x) {
                bool in = x >= c.view[0] && x < c.view[1] && y >= c.view[2] && y < c.view[3];
                ASSERT_EQ(cut.at(x, y), in ? whole.at(x, y) : BACKGROUND) << c.edge << " " << x << "," << y;
                inside += in && cut.at(x, y) != BACKGROUND;
            }
        }
        EXPECT_GT(inside, 500) << c.edge;
    }
}

TEST_F(BlitFlare, LevelFollowsKOrTheForcedLevel) {
    const struct {
        float k;
        uint32_t level;
    } cases[] = {{0.5f, 0},  {1.99f, 0}, {2.0f, 1},  {5.99f, 1}, {6.0f, 2},
                 {14.0f, 3}, {30.0f, 4}, {62.0f, 5}, {1e6f, 5},  {-1.0f, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(raster::flare_level_of_index(raster::flare_level_index(c.k)), c.level) << c.k;
    }
    const struct {
        int32_t forced;
        uint32_t level;
    } forced[] = {{0, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 5}};
    for (const auto& f : forced) {
        raster::forced_flare_level = f.forced;
        for (float k : {0.5f, 10.0f, 100.0f}) {
            EXPECT_EQ(raster::flare_level_of_index(raster::flare_level_index(k)), f.level)
                << f.forced << " " << k;
        }
    }
}

// With k = 1 the level-0 map is drawn texel for pixel, and pixel (159, 119)
// samples its centre (128, 128).
TEST_F(BlitFlare, OnlyBlueChangesAndItSaturates) {
    for (uint32_t blue : {0u, 100u}) {
        GuardedFrame f(BACKGROUND | blue);
        raster::blit_flare(160.0f, 120.0f, 128.0f, 1.0f, f.frame());
        EXPECT_EQ(f.at(159, 119) & 0xFF, blue == 0 ? 176u : 255u);
        for (uint32_t p : std::span(f.frame(), raster::FRAME_PIXELS)) {
            ASSERT_EQ(p & 0xFFFFFF00u, BACKGROUND);
            ASSERT_GE(p & 0xFF, blue);
        }
        EXPECT_EQ(f.changed_outside(BACKGROUND | blue, 0, 320, 20, 220), 0);
    }
}

// Holding N forces the 8 × 8 map, whose centre is halved to 88.
TEST_F(BlitFlare, ForcedSmallestLevelShowsTheHalvedCentre) {
    raster::forced_flare_level = 32;
    GuardedFrame f(BACKGROUND);
    raster::blit_flare(160.0f, 120.0f, 4.0f, 32.0f, f.frame());
    EXPECT_EQ(f.at(159, 119) & 0xFF, 88u);
    EXPECT_EQ(f.changed_outside(BACKGROUND, 156, 164, 116, 124), 0);
}

// A flare just in front of the camera plane, or one with values that are
// not finite, is skipped; whatever the floats, nothing leaves the view.
TEST_F(BlitFlare, NothingIsWrittenOutsideTheViewWhateverTheFloats) {
    GuardedFrame f(BACKGROUND);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    raster::blit_flare(160, 120, 16777216.0f, 1e-5f, f.frame());  // half-size past 2^23
    raster::blit_flare(3e9f, 120, 3e9f, 1e-5f, f.frame());        // centre past 2^30
    raster::blit_flare(nan, 120, 10, 10, f.frame());
    raster::blit_flare(160, 120, inf, 0, f.frame());
    raster::blit_flare(160, 120, 10, nan, f.frame());
    EXPECT_EQ(f.changed(BACKGROUND), 0);

    raster_test::WildFloats wild(5);
    for (int i = 0; i < 3000; ++i) {
        raster::forced_flare_level = wild.bits(4) == 0 ? int32_t(wild.bits(64)) : -1;
        raster::blit_flare(wild.next(-300, 600), wild.next(-300, 600), wild.next(-50, 300),
                           wild.next(-5, 300), f.frame());
    }
    EXPECT_TRUE(f.guards_intact());
    EXPECT_EQ(f.changed_outside(BACKGROUND, 0, 320, 20, 220), 0);
    for (uint32_t p : std::span(f.frame(), raster::FRAME_PIXELS)) ASSERT_EQ(p & 0xFFFFFF00u, BACKGROUND);
}

// Flares drawn 64 pixels at a time with the byte permutes add what the
// pixel-by-pixel way adds, straight into the frame and, with the coverage
// on, into the sums the pass adds at its end: every size, every map level,
// cut by every edge, on a background of every blue value. A few flares a
// frame, so that the blue bytes seldom saturate.
TEST_F(BlitFlare, BothWaysOfDrawingTheRowsAddTheSameLight) {
    if (!raster::flare_rows_use_vbmi()) GTEST_SKIP() << "the processor has no AVX-512 byte permutes";
    std::mt19937 rng(17);
    auto next = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    struct Flare {
        float sx, sy, h, k;
        int32_t level;
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        bool covered = round % 2 == 1;
        std::vector<Flare> flares(4);
        for (Flare& f : flares) {
            f.h = round % 3 == 0 ? next(60, 400) : next(0.5f, 60);
            f.k = round % 7 == 0 ? next(0, 130) : 255.0f / (2.0f * f.h);
            f.level = round % 11 == 0 ? int32_t(rng() % 64) : -1;
            f.sx = next(-80, 400);
            f.sy = next(-80, 320);
        }
        GuardedFrame frames[2];
        for (int way = 0; way < 2; ++way) {
            uint32_t* frame = frames[way].frame();
            for (uint32_t i = 0; i < raster::FRAME_PIXELS; ++i)
                frame[i] = (i * 2654435761u >> 4) & 0x00FFFFFFu;
            raster::set_flare_rows_vbmi(way == 0);
            if (covered) {
                raster::coverage_start();
                // Some pixels covered, as nearer faces would leave them.
                for (int32_t y = 0; y < raster::FRAME_HEIGHT; y += 3) {
                    raster::cover(y, (y * 7) % 200, (y * 7) % 200 + 90);
                }
            }
            for (const Flare& f : flares) {
                raster::forced_flare_level = f.level;
                raster::blit_flare(f.sx, f.sy, f.h, f.k, frame);
            }
            if (covered) {
                raster::coverage_stop();
                raster::flare_light_add(frame);
            }
        }
        raster::set_flare_rows_vbmi(true);
        EXPECT_TRUE(
            std::equal(frames[0].frame(), frames[0].frame() + raster::FRAME_PIXELS, frames[1].frame()));
        EXPECT_TRUE(frames[0].guards_intact());
    }
    raster::forced_flare_level = -1;
}

}  // namespace
