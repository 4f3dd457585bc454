// The effects on the rendered world: the flash and the fade over the view
// from the camera's resting pose, the animated screens and the wobbling core.
// Each test also leaves its pictures in build/look/ to be looked at.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "effects_fixture.h"
#include "intro/anim_texture.h"
#include "intro/post_effects.h"
#include "intro/timeline_state.h"
#include "intro/wobble.h"
#include "world_fixture.h"

namespace {

using effects_test::Picture;
using namespace intro;

double mean_of_view(const Picture& p) {
    double sum = 0;
    for (int y = 20; y < 220; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t* q = p.at(x, y);
            sum += q[0] + q[1] + q[2];
        }
    }
    return sum / (3.0 * 320 * 200);
}

bool letterbox_equal(const Picture& a, const Picture& b) {
    const size_t band = 20 * size_t(display::FRAME_PITCH);
    return std::equal(a.bytes.begin(), a.bytes.begin() + band, b.bytes.begin()) &&
           std::equal(a.bytes.end() - band, a.bytes.end(), b.bytes.end() - band);
}

class WorldEffects : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.loaded);
        timeline_state = {};
        anim_built_frame = 3;
        compute_fade_curve();
        update_animated_texture(*world.state);
        ASSERT_TRUE(fill_wobble_rest(*world.state));
        apply_object_wobble(*world.state);
    }
    effects_test::World world;
};

// The resting view of the screens as the 3D part begins: the flash at 255
// fading by 5 a step, and the white fade from 255 falling by 1 a step.
TEST_F(WorldEffects, FlashAndFadeOverTheRestingView) {
    Picture scene;
    world.render_key(1, scene.data());
    ASSERT_TRUE(effects_test::write_picture_png("world_rest.png", scene.data()));
    const double base = mean_of_view(scene);
    ASSERT_GT(base, 5.0) << "the view shows something";

    for (int level : {255, 180, 100, 40, 10}) {
        Picture p = scene;
        apply_flash(level, p.data(), effects_test::products());
        const double m = mean_of_view(p);
        EXPECT_GT(m, base) << "flash " << level;
        EXPECT_TRUE(letterbox_equal(p, scene)) << "flash " << level;
        char name[32];
        std::snprintf(name, sizeof name, "world_flash_%03d.png", level);
        effects_test::write_picture_png(name, p.data());
    }

    double previous = 256;
    for (int level : {255, 230, 200, 160, 130}) {
        Picture p = scene;
        apply_fade(level, p.data());
        const double m = mean_of_view(p);
        EXPECT_LT(m, previous) << "the fade weakens as its level falls: " << level;
        EXPECT_GE(m, base) << "fade " << level;
        EXPECT_TRUE(letterbox_equal(p, scene)) << "fade " << level;
        char name[32];
        std::snprintf(name, sizeof name, "world_fade_%03d.png", level);
        effects_test::write_picture_png(name, p.data());
        previous = m;
    }
    EXPECT_GT(previous, base) << "level 130 still lightens a little";
    // Below about 120 the curve is under 257: no channel moves any more.
    Picture p = scene;
    apply_fade(100, p.data());
    EXPECT_EQ(mean_of_view(p), base);
}

// The sixteen frames of the screens enlarged into texture 0, and a frame of
// noise, side by side (the texture's grey ramp: index i is grey i).
TEST_F(WorldEffects, AnimationFramesSheet) {
    constexpr int TILE = 256, COLUMNS = 6, ROWS = 3;
    std::vector<uint32_t> sheet(size_t(TILE * COLUMNS) * TILE * ROWS, 0x202020);
    auto place = [&](int tile, const uint8_t* image) {
        const int ox = (tile % COLUMNS) * TILE, oy = (tile / COLUMNS) * TILE;
        for (int y = 0; y < TILE; ++y) {
            for (int x = 0; x < TILE; ++x) {
                uint32_t g = image[y * TILE + x];
                sheet[size_t(oy + y) * TILE * COLUMNS + ox + x] = g << 16 | g << 8 | g;
            }
        }
    };
    uint8_t* image = world.state->textures[0].image;
    for (int f = 0; f < ANIM_FRAME_COUNT; ++f) {
        timeline_state.anim_frame_counter = f;
        update_animated_texture(*world.state);
        ASSERT_EQ(anim_built_frame, f);
        place(f, image);
    }
    fill_anim_noise(image);
    place(16, image);
    ASSERT_TRUE(effects_test::write_picture_png(
        "anim_frames.png", reinterpret_cast<const uint8_t*>(sheet.data()), TILE * COLUMNS, TILE * ROWS));
}

// The core from the spiral's far point (key 53 sees the whole swarm), at
// four phases of the wobble.
TEST_F(WorldEffects, CoreWobbleFrames) {
    std::vector<uint8_t> first;
    for (int k = 0; k < 4; ++k) {
        timeline_state.wobble_phase = float(k) * -0.7f;
        apply_object_wobble(*world.state);
        Picture p;
        world.render_key(53, p.data());
        if (k == 0) {
            first = p.bytes;
        } else {
            EXPECT_NE(p.bytes, first) << "phase " << k << " moves the core";
        }
        char name[32];
        std::snprintf(name, sizeof name, "world_core_%d.png", k);
        effects_test::write_picture_png(name, p.data());
    }
}

}  // namespace
