// The animated texture: the 4 × 8 enlargement, when it rebuilds, and the
// noise at a change of frame.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <set>
#include <vector>

#include "data/embedded.h"
#include "intro/anim_texture.h"
#include "intro/timeline_state.h"
#include "raster/random.h"
#include "world_fixture.h"

namespace {

using namespace intro;

using Cell = std::array<std::array<uint8_t, 4>, 8>;

// A frame of zeros with its 65 bytes after it; the cell at (r, c) read back.
struct Source {
    // The tail is needed because the cell at (31, 63) reads its lower right neighbour at 64 · 32 +
    // 64, the 65th byte after the frame.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(ANIM_FRAME_BYTES + ANIM_TAIL_BYTES);
    uint8_t& at(int r, int c) { return bytes[size_t(64 * r + c)]; }
};

// Source cell (r, c) covers rows 8r to 8r + 7 and columns 4c to 4c + 3 of the 256-wide image; (5,
// 10) starts at row 40, column 40.
Cell cell_of(const std::vector<uint8_t>& image, int r, int c) {
    Cell out;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 4; ++i) out[j][i] = image[size_t((8 * r + j) * 256 + 4 * c + i)];
    }
    return out;
}

Cell rows_of(std::array<uint8_t, 4> row) {
    Cell out;
    out.fill(row);
    return out;
}

Cell columns_of(std::array<uint8_t, 8> column) {
    Cell out;
    for (int j = 0; j < 8; ++j) out[j].fill(column[size_t(j)]);
    return out;
}

TEST(AnimEnlargement, CellsInterpolateTowardsRightAndBelow) {
    struct Case {
        const char* name;
        uint8_t top_left, top_right, below, below_right;
        Cell expected;
    };
    // Fractions are cut off, rising or falling: 255 / 4 = 63.75 gives 63, and 255 / 8 = 31.875
    // gives 31. The neighbour's own value is not reached inside the cell, as the next cell starts
    // with it.
    const Case cases[] = {
        {"left 0, right 255", 0, 255, 0, 255, rows_of({0, 63, 127, 191})},
        {"left 255, right 0 (a negative step)", 255, 0, 255, 0, rows_of({255, 191, 127, 63})},
        {"top 0, bottom 255", 0, 0, 255, 255, columns_of({0, 31, 63, 95, 127, 159, 191, 223})},
        {"top 255, bottom 0", 255, 255, 0, 0, columns_of({255, 223, 191, 159, 127, 95, 63, 31})},
        {"flat", 77, 77, 77, 77, rows_of({77, 77, 77, 77})},
    };
    for (const Case& c : cases) {
        Source s;
        s.at(5, 10) = c.top_left;
        s.at(5, 11) = c.top_right;
        s.at(6, 10) = c.below;
        s.at(6, 11) = c.below_right;
        // The fill 0xEE (238) occurs in none of the expected cells, so a pixel left unwritten
        // fails the comparison.
        std::vector<uint8_t> image(256 * 256, 0xEE);
        enlarge_anim_frame(s.bytes.data(), image.data());
        EXPECT_EQ(cell_of(image, 5, 10), c.expected) << c.name;
    }
}

// The frame is one flat array: column 63's right neighbour is column 0 of
// the next row, row 31's lower neighbours the bytes after the frame.
TEST(AnimEnlargement, NeighboursWrapThroughTheFlatArray) {
    Source s;
    s.at(2, 63) = 0;
    s.at(3, 0) = 200;  // right of (2, 63)
    s.at(31, 5) = 0;
    s.at(31, 6) = 0;
    s.bytes[ANIM_FRAME_BYTES + 5] = 255;  // below (31, 5)
    s.bytes[ANIM_FRAME_BYTES + 6] = 255;
    std::vector<uint8_t> image(256 * 256);
    enlarge_anim_frame(s.bytes.data(), image.data());
    Cell wrap = cell_of(image, 2, 63);
    // Only the top row is a pure blend from 0 to 200 in steps of 50; the rows under it also move
    // towards the zeros below.
    EXPECT_EQ(wrap[0], (std::array<uint8_t, 4>{0, 50, 100, 150}));
    EXPECT_EQ(cell_of(image, 31, 5), columns_of({0, 31, 63, 95, 127, 159, 191, 223}));
}

class AnimTexture : public ::testing::Test {
protected:
    // The timeline and the built frame are globals that outlive a test, so they are reset here. A
    // built frame of 3 differs from the counter's 0, which forces the first update to build.
    void SetUp() override {
        ASSERT_TRUE(world.loaded);
        timeline_state = {};
        anim_built_frame = 3;
    }
    std::vector<uint8_t> image() const {
        const uint8_t* p = world.state->textures[0].image;
        return std::vector<uint8_t>(p, p + 65'536);
    }
    // The reference image is made from the embedded frames in place, not from a copy of one frame,
    // because the last row blends into the bytes that follow: the next frame's, or the tail after
    // frame 15.
    static std::vector<uint8_t> frame(int f) {
        std::vector<uint8_t> out(65'536);
        enlarge_anim_frame(data::AnimFrames.data() + f * ANIM_FRAME_BYTES, out.data());
        return out;
    }
    effects_test::World world;
};

bool same_state(raster::RandomState a, raster::RandomState b) {
    return a.rnd_a == b.rnd_a && a.rnd_b == b.rnd_b;
}

TEST_F(AnimTexture, FirstIterationBuildsFrame0WithoutDrawingRandomNumbers) {
    const raster::RandomState before = raster::random_state;
    update_animated_texture(*world.state);
    EXPECT_EQ(anim_built_frame, 0);
    EXPECT_EQ(image(), frame(0));
    EXPECT_TRUE(same_state(raster::random_state, before)) << "no draw while the flash shows";
}

TEST_F(AnimTexture, Counter16ShowsFrame15WithoutARebuild) {
    timeline_state.anim_frame_counter = 15;
    update_animated_texture(*world.state);
    ASSERT_EQ(image(), frame(15));                 // its last row blends into the 65 bytes after the frames
    world.state->textures[0].image[1234] ^= 0xFF;  // a rebuild would undo this
    const std::vector<uint8_t> marked = image();
    // Counter 16 is held to frame 15, which is already built, so the marked byte survives. Going
    // back to 0 is a change again and rebuilds.
    timeline_state.anim_frame_counter = 16;
    update_animated_texture(*world.state);
    EXPECT_EQ(anim_built_frame, 15);
    EXPECT_EQ(image(), marked);
    timeline_state.anim_frame_counter = 0;
    update_animated_texture(*world.state);
    EXPECT_EQ(image(), frame(0));
}

TEST_F(AnimTexture, NothingHappensWhileTheCounterStands) {
    update_animated_texture(*world.state);
    // With the flash over, a change of frame would draw from the generator; the counter still
    // equals the built frame, so neither image nor generator may move.
    timeline_state.flash_level = 0;
    const raster::RandomState before = raster::random_state;
    world.state->textures[0].image[99] ^= 0xFF;
    const std::vector<uint8_t> marked = image();
    for (int i = 0; i < 5; ++i) update_animated_texture(*world.state);
    EXPECT_EQ(image(), marked);
    EXPECT_TRUE(same_state(raster::random_state, before));
}

// Noise: s then a from the generator, then a += s, s = rol(s, 2) per byte.
std::vector<uint8_t> expected_noise(raster::RandomState at) {
    // The generator is global, so its state is put back after the prediction; the update under
    // test must start from the same state.
    raster::RandomState saved = raster::random_state;
    raster::random_state = at;
    // This draw stands for the coin that the update tosses before it makes noise; leaving it out
    // would shift both draws below.
    raster::random_below(2);
    // Declarators in one declaration are evaluated left to right, so s is drawn before a. As
    // arguments of one call the order would not be fixed.
    uint32_t s = raster::random_below(0x90385912), a = raster::random_below(0x09318129);
    raster::random_state = saved;
    std::vector<uint8_t> out(65'536);
    for (auto& b : out) {
        a += s;
        s = std::rotl(s, 2);
        b = uint8_t(a);
    }
    return out;
}

// A generator state from which random_below(2) gives 1 at the first draw of
// each of `tries` noise frames in a row.
raster::RandomState state_with_noise_for(int tries) {
    for (uint32_t seed = 0;; ++seed) {
        raster::random_state = {seed, raster::RANDOM_START.rnd_b};
        bool all = true;
        for (int k = 0; k < tries && all; ++k) {
            all = raster::random_below(2) == 1;
            // These two results are thrown away; they stand for the draws of s and a, so that the
            // next coin is taken from the right place, three draws per noise frame.
            raster::random_below(0x90385912);
            raster::random_below(0x09318129);
        }
        if (all) return {seed, raster::RANDOM_START.rnd_b};
    }
}

TEST_F(AnimTexture, NoiseKeepsShowingWhileTheCoinSaysSo) {
    update_animated_texture(*world.state);  // frame 0, during the flash
    timeline_state.flash_level = 0;
    timeline_state.anim_frame_counter = 1;
    constexpr int TRIES = 8;
    // The search itself moves the global generator, so its result has to be assigned before the
    // first update.
    raster::random_state = state_with_noise_for(TRIES);
    std::vector<uint8_t> previous = image();
    for (int k = 0; k < TRIES; ++k) {
        // The prediction comes first because the update advances the generator.
        const std::vector<uint8_t> expected = expected_noise(raster::random_state);
        update_animated_texture(*world.state);
        // Noise leaves the built frame at 0 while the counter says 1, which is why the next call
        // tosses the coin again.
        EXPECT_EQ(anim_built_frame, 0) << "try " << k;
        EXPECT_EQ(image(), expected) << "try " << k;
        EXPECT_NE(image(), previous) << "fresh noise at try " << k;
        previous = image();
    }
    std::set<uint8_t> values(previous.begin(), previous.end());
    EXPECT_EQ(values.size(), 256u);
}

TEST_F(AnimTexture, ACoinOf0BuildsTheNewFrame) {
    update_animated_texture(*world.state);
    timeline_state.flash_level = 0;
    timeline_state.anim_frame_counter = 4;
    // A state whose first draw of random_below(2) is 0.
    for (uint32_t seed = 0;; ++seed) {
        raster::random_state = {seed, raster::RANDOM_START.rnd_b};
        if (raster::random_below(2) == 0) {
            // The test draw has moved the state, so the seed is set again.
            raster::random_state = {seed, raster::RANDOM_START.rnd_b};
            break;
        }
    }
    raster::RandomState after_one = raster::random_state;
    raster::random_below(2);
    // After the swap the generator is back at its start and after_one holds the state one draw
    // later.
    std::swap(after_one, raster::random_state);
    update_animated_texture(*world.state);
    EXPECT_EQ(anim_built_frame, 4);
    EXPECT_EQ(image(), frame(4));
    EXPECT_TRUE(same_state(raster::random_state, after_one)) << "one draw only";
}

}  // namespace
