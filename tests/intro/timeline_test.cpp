// The timeline: flare seeding, the camera follower's start, the logic step
// in its order (Space, counters, flash and fade, the events of the music
// and of key 1, the text pages from position 4 on), and the memory read
// hook the scenes load through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "data/embedded.h"
#include "display/present.h"
#include "engine/engine_init.h"
#include "engine/scene_loader.h"
#include "intro/text_pages.h"
#include "intro/timeline.h"
#include "intro/world_setup.h"
#include "platform/boot.h"
#include "platform/keyboard.h"
#include "raster/flares.h"
#include "raster/random.h"
#include "sound/player_state.h"
#include "sound/replay.h"

namespace {

using namespace intro;

// A player whose place in the song the test sets, and the keys released.
class Timeline : public ::testing::Test {
protected:
    void SetUp() override {
        song = std::make_unique<sound::PlayerState>();
        sound::player_attach(song.get(), nullptr, nullptr);
        for (auto& k : platform::KeyTable) k.store(0);
        reset_show();
        seed_flare_followers();
        start_camera_follower();
    }
    void TearDown() override {
        sound::player_attach(nullptr, nullptr, nullptr);
        for (auto& k : platform::KeyTable) k.store(0);
    }
    void at(uint32_t position, uint32_t row) {
        song->song_position.store(position);
        song->song_row.store(row);
    }
    static void hold(uint8_t scan, bool down) { platform::KeyTable[scan].store(down ? 1 : 0); }
    std::unique_ptr<sound::PlayerState> song;
};

TEST_F(Timeline, FlaresAreSeededFromTheRotatingValue) {
    const TimelineState& s = timeline_state;
    // Flare 0: r's low byte 110, phase 1.10, speed FLARE_SPEEDS[1].
    EXPECT_EQ(s.flare_followers[0].t, 110.0f / 100.0f);
    EXPECT_EQ(s.flare_followers[0].speed, 0.01234f);
    EXPECT_EQ(s.flare_followers[7].speed, FLARE_SPEEDS[0]);
    uint32_t r = FLARE_SEED;
    for (uint32_t k = 0; k < FLARE_FOLLOWERS; ++k) {
        r = (r + FLARE_SEED_STEP) << 2 | (r + FLARE_SEED_STEP) >> 30;
        const engine::PathFollower& f = s.flare_followers[k];
        EXPECT_EQ(f.t, float(r & 255) / 100.0f) << k;
        EXPECT_LE(f.t, 2.55f) << k;
        EXPECT_EQ(f.speed, FLARE_SPEEDS[(k + 1) % 8]) << k;
        EXPECT_EQ(f.segment, 0) << k;
        EXPECT_EQ(f.length, 25 * 40) << k;
    }
    EXPECT_EQ(s.camera_follower.t, 0.0f);
    EXPECT_EQ(s.camera_follower.speed, 0.008f);
    EXPECT_EQ(s.camera_follower.segment, 0);
    EXPECT_EQ(s.camera_follower.length, 93 * 40);
    // Keys 0 to 5 of the camera path rest at one pose; the flare path's
    // first eye is the one the data gives.
    EXPECT_NEAR(camera_path[0].eye.x, 656.317f, 1e-3f);
    EXPECT_NEAR(flare_path[0].eye.y, 1085.935f, 1e-3f);
}

TEST_F(Timeline, OneStepMovesEverythingOnce) {
    const TimelineState before = timeline_state;
    const raster::RandomState random_before = raster::random_state;
    logic_step();
    const TimelineState& s = timeline_state;
    EXPECT_EQ(s.camera_follower.t, before.camera_follower.t + 0.008f);
    EXPECT_EQ(s.flare_followers[3].t, before.flare_followers[3].t + before.flare_followers[3].speed);
    EXPECT_EQ(s.wobble_phase, -0.022496119f);
    EXPECT_EQ(s.anim_step_counter, 1);
    EXPECT_EQ(s.flash_level, 250);
    EXPECT_EQ(s.fade_level, 0);
    EXPECT_NE(raster::random_state.rnd_a, random_before.rnd_a) << "the engine's tick stirs the generator";
}

TEST_F(Timeline, CountersWrapAndLevelsStopAtZero) {
    struct Case {
        int32_t anim_step, anim_frame, flash, fade;
        int32_t want_step, want_frame, want_flash, want_fade;
    } cases[] = {
        {38, 5, 255, 200, 39, 5, 250, 199},
        {39, 5, 5, 1, 0, 6, 0, 0},   // 40 steps move the frame on
        {39, 16, 3, 0, 0, 0, 0, 0},  // after counter value 16 comes 0
        {0, 0, 0, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        timeline_state.anim_step_counter = c.anim_step;
        timeline_state.anim_frame_counter = c.anim_frame;
        timeline_state.flash_level = c.flash;
        timeline_state.fade_level = c.fade;
        logic_step();
        EXPECT_EQ(timeline_state.anim_step_counter, c.want_step) << c.anim_step;
        EXPECT_EQ(timeline_state.anim_frame_counter, c.want_frame) << c.anim_frame;
        EXPECT_EQ(timeline_state.flash_level, c.want_flash) << c.flash;
        EXPECT_EQ(timeline_state.fade_level, c.want_fade) << c.fade;
    }
}

TEST_F(Timeline, TheFlashIsGoneAfter51StepsAndAFullFadeAfter255) {
    timeline_state.fade_level = 255;
    int flash_steps = 0, fade_steps = 0;
    for (int i = 0; i < 300; ++i) {
        logic_step();
        if (timeline_state.flash_level > 0) flash_steps = i + 1;
        if (timeline_state.fade_level > 0) fade_steps = i + 1;
    }
    EXPECT_EQ(flash_steps + 1, 51);
    EXPECT_EQ(fade_steps + 1, 255);
}

TEST_F(Timeline, SpaceHeldStopsEverythingAndReleaseGoesOnWhereItStood) {
    at(5, 10);
    timeline_state.fade_level = 100;
    reset_text_pages();
    text_page_state.text_timer = 17;
    for (int i = 0; i < 7; ++i) logic_step();
    const ShowMoment moment = save_show_moment();
    hold(platform::SCAN_SPACE, true);
    hold(platform::SCAN_1, true);  // not even the key events act
    at(4, 0);
    for (int i = 0; i < 50; ++i) logic_step();
    const ShowMoment frozen = save_show_moment();
    EXPECT_EQ(std::memcmp(&frozen.timeline, &moment.timeline, sizeof moment.timeline), 0);
    EXPECT_EQ(frozen.text.text_timer, moment.text.text_timer);
    EXPECT_EQ(frozen.random.rnd_a, moment.random.rnd_a);
    hold(platform::SCAN_SPACE, false);
    hold(platform::SCAN_1, false);
    at(5, 11);
    logic_step();
    EXPECT_EQ(timeline_state.fade_level, moment.timeline.fade_level - 1);
    EXPECT_EQ(timeline_state.anim_step_counter, moment.timeline.anim_step_counter + 1);
    EXPECT_EQ(text_page_state.text_timer, moment.text.text_timer + 1);
}

TEST_F(Timeline, Row0OfPosition4WhitensAndBringsTheFirstPage) {
    // Every step of the row sets the fade back to 255 and the timer to 299;
    // the text pages' own step then counts it to 300.
    at(4, 0);
    for (int i = 0; i < 5; ++i) {
        logic_step();
        EXPECT_EQ(timeline_state.fade_level, 255);
        EXPECT_EQ(text_page_state.text_timer, 300);
    }
    at(4, 1);
    logic_step();
    EXPECT_EQ(timeline_state.fade_level, 254);
}

TEST_F(Timeline, TextPagesRunFromPosition4On) {
    struct Case {
        uint32_t position, row;
        int32_t timer_after;
    } cases[] = {
        {0, 0, 0}, {3, 63, 0}, {2, 0, 0}, {4, 5, 1}, {9, 0, 1}, {4, 0, 300},
    };
    for (const Case& c : cases) {
        reset_text_pages();
        at(c.position, c.row);
        logic_step();
        EXPECT_EQ(text_page_state.text_timer, c.timer_after) << c.position << ":" << c.row;
    }
}

TEST_F(Timeline, Key1HoldsTheFadeAtFull) {
    hold(platform::SCAN_1, true);
    for (int i = 0; i < 20; ++i) {
        logic_step();
        EXPECT_EQ(timeline_state.fade_level, 255);
    }
    hold(platform::SCAN_1, false);
    int steps = 0;
    while (timeline_state.fade_level > 0) {
        logic_step();
        ++steps;
    }
    EXPECT_EQ(steps, 255);
}

TEST_F(Timeline, FlareKeysForceALevelForTheStepsWhileHeld) {
    struct Case {
        uint8_t scan;
        int32_t level;
    } cases[] = {
        {platform::SCAN_Z, 0}, {platform::SCAN_X, 2},  {platform::SCAN_C, 4},
        {platform::SCAN_V, 8}, {platform::SCAN_B, 16}, {platform::SCAN_N, 32},
    };
    for (const Case& c : cases) {
        hold(c.scan, true);
        logic_step();
        EXPECT_EQ(raster::forced_flare_level, c.level) << int(c.scan);
        hold(c.scan, false);
        logic_step();
        EXPECT_EQ(raster::forced_flare_level, -1);
    }
}

// The scene's changes per frame: flares and camera from their followers,
// the light at the camera, the camera's focal length as the zoom.
TEST_F(Timeline, ChangeScenePlacesFlaresAndCamera) {
    auto state = std::make_unique<engine::EngineState>();
    state->flare_count = FLARE_FOLLOWERS;
    engine::Camera camera{};
    change_scene(*state, camera);
    engine::Camera flare{};
    auto scratch = std::make_unique<engine::EngineState>();
    engine::path_evaluate(flare_path, timeline_state.flare_followers[89], flare, *scratch);
    EXPECT_EQ(state->flares[89].position.x, flare.eye.x);
    EXPECT_EQ(state->flares[89].position.z, flare.eye.z);
    EXPECT_NEAR(camera.eye.x, 656.317f, 1e-3f);
    EXPECT_EQ(state->zoom, 366.0f) << "the camera's evaluation comes last";
    EXPECT_EQ(state->light_pos.y, camera.eye.y);
    EXPECT_EQ(state->light_target.z, camera.target.z);
}

// The read hook over a small stream: reads are exact up to its end; one
// that would pass it copies what is left, zero-fills the rest and takes
// nothing; a rewind steps back, never before the start.
TEST(MemoryReadHook, BoundedToTheStreamsEnd) {
    const std::vector<uint8_t> images = {1, 2, 3, 4, 5, 6, 7};
    begin_texture_stream(images);
    std::vector<uint8_t> out(6, 0xEE);
    ASSERT_TRUE(memory_read_hook(out.data(), 3));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(texture_stream.texture_cursor, 3u);
    EXPECT_FALSE(memory_read_hook(out.data(), 6));
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 5, 6, 7, 0, 0}));
    EXPECT_EQ(texture_stream.texture_cursor, 3u);
    ASSERT_TRUE(memory_read_hook(out.data(), 4));
    EXPECT_EQ(texture_stream.texture_cursor, 7u);
    EXPECT_FALSE(memory_read_hook(out.data(), 1));
    EXPECT_EQ(out[0], 0);
    EXPECT_TRUE(memory_read_hook(out.data(), 0));
    memory_rewind_hook(2);
    EXPECT_EQ(texture_stream.texture_cursor, 5u);
    memory_rewind_hook(100);
    EXPECT_EQ(texture_stream.texture_cursor, 0u);
    engine::read_hook = nullptr;
    engine::rewind_hook = nullptr;
}

// Scene 0 with its images cut short: the loader refuses the block and gives
// back what it read, so the stream stands at its start; whole, the block
// takes every byte of the images.
TEST(MemoryReadHook, ARefusedLoadGivesTheStreamBack) {
    platform::Settings settings;
    settings.echo_console = false;
    platform::boot(settings);
    auto state = std::make_unique<engine::EngineState>();
    ASSERT_TRUE(engine::engine_init(*state));
    std::vector<uint8_t> scratch(display::FRAME_BYTES);
    const std::span<const uint8_t> images = data::TEXTURE_IMAGES;
    begin_texture_stream(images.first(images.size() / 2));
    EXPECT_FALSE(load_scene_image(*state, scratch, data::SCENE_0, FIRST_SCENE_FILL_KIND));
    EXPECT_EQ(texture_stream.texture_cursor, 0u);
    EXPECT_EQ(state->object_count, 0u);
    begin_texture_stream(images);
    EXPECT_TRUE(load_scene_image(*state, scratch, data::SCENE_0, FIRST_SCENE_FILL_KIND));
    EXPECT_EQ(texture_stream.texture_cursor, images.size());
    EXPECT_EQ(state->object_count, 54u);
    EXPECT_EQ(state->texture_count, 9u);
    // A scratch area smaller than the block and its four zero bytes is refused.
    EXPECT_FALSE(load_scene_image(*state, std::span(scratch).first(data::SCENE_1.size() + 3), data::SCENE_1,
                                  SECOND_SCENE_FILL_KIND));
    engine::read_hook = nullptr;
    engine::rewind_hook = nullptr;
}

}  // namespace
