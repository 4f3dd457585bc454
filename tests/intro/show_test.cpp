// The whole show, headless and stepped, with scripted keys: how Escape ends
// the opening and the program, Space freezing the timeline, key 1's white,
// the statistics overlay and its stray pixel, A hiding the meshes, and the
// music's events on time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "show_run.h"

namespace {

using show_test::Present;
using show_test::run_show;
using show_test::ShowRun;

constexpr double FRAME_NS = 1e9 / 70.086;  // the virtual VGA's refresh
constexpr uint64_t MS = 1'000'000;

std::string key_time(uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", double(ns) / 1e9);
    return text;
}

// The timeline's state as a frame shows it, for comparing two frames.
bool same_timeline(const Present& a, const Present& b) {
    return a.flash_level == b.flash_level && a.fade_level == b.fade_level &&
           a.anim_step_counter == b.anim_step_counter && a.anim_frame_counter == b.anim_frame_counter &&
           a.wobble_phase == b.wobble_phase && a.camera.t == b.camera.t &&
           a.camera.segment == b.camera.segment && a.flare0.t == b.flare0.t &&
           a.flare0.segment == b.flare0.segment && a.text_state == b.text_state &&
           a.text_timer == b.text_timer && a.text_brightness == b.text_brightness &&
           a.text_line == b.text_line;
}

void expect_closing(const ShowRun& run) {
    EXPECT_EQ(run.ending.code, 0);
    EXPECT_TRUE(run.ending.music_stopped) << "the replay is STOPPED and the timer service removed";
    const size_t banner = run.console.find("a real-time intro");
    const size_t closing = run.console.find("back to the prompt.");
    EXPECT_NE(banner, std::string::npos) << run.console;
    EXPECT_NE(closing, std::string::npos) << run.console;
    EXPECT_LT(banner, closing);
}

TEST(Show, EscapeHeldInTheOpeningEndsItThenTheProgramAfterOneFrame) {
    const ShowRun run = run_show({"--keys=escape@5-"});
    ASSERT_GT(run.frames.size(), 10u);
    const size_t first = run.first_show_frame();
    ASSERT_LT(first, run.frames.size()) << "the 3D part was never shown";
    EXPECT_EQ(first, run.frames.size() - 1) << "exactly one frame of the 3D part";
    // The opening's last frame is the first one presented after the key
    // went down.
    EXPECT_GE(run.frames[first - 1].time_ns, 5'000 * MS);
    EXPECT_LT(run.frames[first - 1].time_ns, 5'000 * MS + uint64_t(FRAME_NS));
    EXPECT_LT(run.frames[first - 2].time_ns, 5'000 * MS);
    EXPECT_EQ(run.frames[0].global_volume, 63) << "the music plays at the volume it was started with";
    // The 3D part's first frame: the timeline at its start, the flash full.
    EXPECT_EQ(run.frames[first].flash_level, 255);
    EXPECT_EQ(run.frames[first].camera.t, 0.0f);
    expect_closing(run);
}

// Escape against the end of an opening frame at about 5 s (P, the time that
// frame is presented). The opening sees it only if it is down at the end of
// the frame; the frame loop then ends only if it is still down at the end
// of its first frame, one refresh later.
TEST(Show, EscapeAroundTheEndOfAnOpeningFrame) {
    const ShowRun plain = run_show({"--seconds=6.5"});
    const size_t k = plain.at(5.0);
    ASSERT_LT(k + 1, plain.frames.size());
    ASSERT_FALSE(plain.frames[k + 1].in_show);
    const uint64_t p = plain.frames[k].time_ns;
    struct Case {
        const char* what;
        int64_t down_ms, up_ms;  // relative to P
        bool opening_ends, program_ends;
    } cases[] = {
        {"down over the frame's end, up before the next", -2, 5, true, false},
        {"down and up between two frames", 2, 8, false, false},
        {"down over both frames' ends", -2, 20, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string keys = "--keys=escape@" + key_time(p + c.down_ms * int64_t(MS)) + "-" +
                                 key_time(p + c.up_ms * int64_t(MS));
        const ShowRun run = run_show({"--seconds=6.5", keys});
        EXPECT_EQ(run.ending.code, 0);
        ASSERT_GT(run.frames.size(), k + 1);
        for (size_t i = 0; i <= k; ++i) ASSERT_EQ(run.frames[i].hash, plain.frames[i].hash) << i;
        const size_t first = run.first_show_frame();
        if (!c.opening_ends) {
            // The opening goes on until the time limit holds Escape.
            ASSERT_GT(first, k + 60);
            EXPECT_GE(run.frames[first - 1].time_ns, 6'500 * MS);
            continue;
        }
        EXPECT_EQ(first, k + 1);
        if (c.program_ends) {
            EXPECT_EQ(run.frames.size(), k + 2);
        } else {
            // The 3D part goes on until the time limit holds Escape.
            EXPECT_GT(run.frames.size(), k + 60);
            EXPECT_GE(run.frames.back().time_ns, 6'500 * MS);
            EXPECT_LT(run.frames[k + 30].flash_level, 255);
        }
    }
}

// Space held while the flash falls (the start of the 3D part) and while a
// page of text goes out under the white fade of song position 4: nothing of
// the timeline moves, and on release it goes on from where it stood.
TEST(Show, SpaceHeldFreezesFlashFadePathsCountersAndText) {
    const ShowRun run = run_show({"--seconds=36.8", "--keys=space@17.5-18,space@35.9-36.4"});
    ASSERT_TRUE(run.frames[run.at(17.4)].in_show) << "the 3D part starts before 17.4 s";
    struct Window {
        double from, to;
        bool flash, fade, text;  // what is moving in it
    } windows[] = {{17.5, 18.0, true, false, false}, {35.9, 36.4, false, true, true}};
    for (const Window& w : windows) {
        SCOPED_TRACE(w.from);
        const size_t start = run.at(w.from), end = run.at(w.to);
        const Present& before = run.frames[start - 1];
        EXPECT_EQ(before.flash_level != 0, w.flash);
        EXPECT_EQ(before.fade_level != 0, w.fade);
        EXPECT_EQ(before.text_state == int32_t(intro::TextState::VANISHING), w.text);
        int frozen = 0;
        for (size_t i = start; i < end + 2; ++i) {
            const Present &a = run.frames[i - 1], &b = run.frames[i];
            if (a.space_held) {
                EXPECT_TRUE(same_timeline(a, b)) << "frame " << b.number;
                ++frozen;
            } else {
                EXPECT_FALSE(same_timeline(a, b)) << "frame " << b.number;
            }
        }
        EXPECT_GT(frozen, 30);
        // On release the camera goes on by its steps from where it stood.
        const Present& held = run.frames[end - 1];
        const Present& next = run.frames[end + 1];
        ASSERT_FALSE(run.frames[end].space_held);
        EXPECT_NEAR(next.camera.t, held.camera.t + 0.008f * float(run.frames[end].steps_after), 1e-5f);
    }
}

// Key 1 held in the 3D part keeps the picture white (every channel of the
// view at least 248); after release the fade falls by one a step and is gone
// after exactly 255 steps.
TEST(Show, Key1HoldsTheWhiteAndTheFadeThenTakes255Steps) {
    const ShowRun run = run_show({"--seconds=25", "--keys=1@19-20"});
    const size_t start = run.at(19.0), end = run.at(20.0);
    ASSERT_TRUE(run.frames[start].in_show);
    EXPECT_EQ(run.frames[start - 1].fade_level, 0);
    for (size_t i = start + 1; i < end; ++i) {
        ASSERT_TRUE(run.frames[i - 1].one_held);
        EXPECT_EQ(run.frames[i].fade_level, 255) << i;
        EXPECT_GE(run.frames[i].min_view_channel, 248u) << i;
    }
    size_t j = end;
    while (run.frames[j].one_held) ++j;
    ASSERT_EQ(run.frames[j].fade_level, 255);
    int32_t steps = 0;
    size_t m = j;
    for (; m + 1 < run.frames.size() && run.frames[m].fade_level > 0; ++m) {
        steps += run.frames[m].steps_after;
        EXPECT_EQ(run.frames[m + 1].fade_level, std::max(0, 255 - steps)) << m;
    }
    EXPECT_EQ(run.frames[m].fade_level, 0);
    EXPECT_EQ(steps, 255);
    EXPECT_GE(run.frames[j + 3].min_view_channel, 220u) << "the fade starts nearly white";
}

// The overlay key: while held the statistics are drawn (their ink and the
// descender at (24, 220)); the stray pixel below the view is cleared after
// every present, so it is gone in the first frame without the overlay.
// present_frame reads the key before it waits for the retrace, so the
// frames in which the key changed are left out.
TEST(Show, OverlayKeyDrawsTheStatisticsAndItsStrayPixelIsCleared) {
    const ShowRun run = run_show({"--seconds=20.5", "--keys=grave@19-19.5"});
    ASSERT_TRUE(run.frames[run.at(19.0)].in_show);
    int drawn = 0, clear = 0;
    for (size_t i = run.first_show_frame() + 1; i < run.frames.size(); ++i) {
        const Present &before = run.frames[i - 1], &f = run.frames[i];
        if (before.overlay_held != f.overlay_held) continue;
        if (f.overlay_held) {
            EXPECT_EQ(f.pixel_24_220, 0xFFFFFFu) << "frame " << f.number;
            EXPECT_GT(f.overlay_white, 400u) << "frame " << f.number;
            ++drawn;
        } else {
            EXPECT_EQ(f.pixel_24_220, 0u) << "frame " << f.number;
            clear += i > run.at(19.5);
        }
    }
    EXPECT_GT(drawn, 30);
    EXPECT_GT(clear, 30);
}

// A held: the meshes are not drawn, and since nothing clears the frame the
// view keeps its last picture while the camera moves on.
TEST(Show, AHeldHidesTheMeshes) {
    const ShowRun run = run_show({"--seconds=27", "--keys=a@25.5-26"});
    const size_t start = run.at(25.5), end = run.at(26.0);
    const uint32_t view = 320 * 200;
    uint32_t moving = 0;
    for (size_t i = run.at(25.0); i < start; ++i)
        moving = std::max(moving, run.frames[i].changed_view_pixels);
    EXPECT_GT(moving, view / 4) << "the camera is moving";
    for (size_t i = start + 1; i < end; ++i) {
        ASSERT_TRUE(run.frames[i - 1].a_held || run.frames[i].a_held);
        EXPECT_LT(run.frames[i].changed_view_pixels, view / 50) << "frame " << run.frames[i].number;
    }
    EXPECT_GT(run.frames[end + 1].changed_view_pixels, view / 4) << "the meshes are back";
}

// The music leads the show: the opening ends as the replay reaches order 2
// (15.36 s of 120 ms rows after the music starts), and row 0 of order 4
// (30.72 s) whitens the picture and brings the first page of text.
TEST(Show, EventsOfTheMusicComeOnTime) {
    const ShowRun run = run_show({"--seconds=34"});
    const uint64_t music = run.frames[0].time_ns;  // the opening's first frame
    const size_t s = run.first_show_frame();
    ASSERT_LT(s, run.frames.size());
    EXPECT_LE(run.frames[s - 2].song_position, 1u);
    EXPECT_EQ(run.frames[s].song_position, 2u);
    EXPECT_EQ(run.frames[s].song_row, 0u);
    EXPECT_NEAR(double(run.frames[s].time_ns - music) / 1e9, 15.36, 0.04);

    size_t q = s;
    while (q < run.frames.size() && run.frames[q].song_position < 4) {
        EXPECT_EQ(run.frames[q].page_block_width, 0) << "no text before order 4";
        ++q;
    }
    ASSERT_LT(q + 3, run.frames.size());
    EXPECT_EQ(run.frames[q].song_row, 0u);
    EXPECT_NEAR(double(run.frames[q].time_ns - music) / 1e9, 30.72, 0.04);
    size_t r = q + 1;
    for (; run.frames[r].song_position == 4 && run.frames[r].song_row == 0; ++r) {
        EXPECT_EQ(run.frames[r].fade_level, 255) << r;
        EXPECT_EQ(run.frames[r].text_state, int32_t(intro::TextState::APPEARING)) << r;
        EXPECT_EQ(run.frames[r].page_line_count, 9) << r;
    }
    EXPECT_GT(r, q + 5) << "row 0 lasts 120 ms";
    // The fade falls only once the row is over.
    EXPECT_GE(run.frames[r].fade_level, 255 - run.frames[r - 1].steps_after);
    EXPECT_LT(run.frames[r + 2].fade_level, 255);
}

}  // namespace
