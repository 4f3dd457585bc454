// Frame presentation: the frame-rate counters and the retrace wait.
#include <gtest/gtest.h>

#include "display/present.h"
#include "platform/boot.h"
#include "sound/timer.h"

namespace {

using namespace display;

TEST(FrameRate, ThreeFramesOf10_11_12TicksGive909) {
    present_state = {};
    for (uint32_t t : {10u, 11u, 12u}) count_frame_rate(t);
    EXPECT_EQ(present_state.fps_tenths, 909);
    EXPECT_EQ(present_state.fps_frames, 0);
    EXPECT_EQ(present_state.fps_tick_sum, 0);
}

TEST(FrameRate, VerySlowFramesRoundToZero) {
    present_state = {};
    for (uint32_t t : {30000u, 20000u, 20000u}) count_frame_rate(t);
    EXPECT_EQ(present_state.fps_tenths, 0);  // 30000 / 70000 = 0.43
}

TEST(FrameRate, ZeroTicksKeepCountingAndKeepTheOldValue) {
    present_state = {};
    present_state.fps_tenths = 123;
    for (int i = 0; i < 5; ++i) count_frame_rate(0);
    EXPECT_EQ(present_state.fps_frames, 5);
    EXPECT_EQ(present_state.fps_tenths, 123);
    count_frame_rate(60);  // one value over all six frames
    EXPECT_EQ(present_state.fps_tenths, 500);
    EXPECT_EQ(present_state.fps_frames, 0);
}

TEST(Retrace, WaitEndsAtTheStartOfTheNextRetrace) {
    platform::boot(platform::Settings{});
    platform::machine().advance_to(5 * platform::NS_PER_MS);
    wait_vertical_retrace();
    uint64_t t1 = platform::machine().now();
    EXPECT_EQ(t1, 14'285'714u);  // the second frame of 70 Hz begins
    wait_vertical_retrace();  // starts inside the retrace: waits a whole frame
    EXPECT_EQ(platform::machine().now(), 28'571'428u);
}

TEST(FrameTicks, TakeReadsAndClearsTheCounter) {
    sound::timer_ticks = 17;
    EXPECT_EQ(take_frame_ticks(), 17u);
    EXPECT_EQ(sound::timer_ticks.load(), 0u);
}

}  // namespace
