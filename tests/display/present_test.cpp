// Frame presentation: the frame-rate counters and the retrace wait.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/present.h"
#include "display/video_modes.h"
#include "engine/engine_state.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/vga.h"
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
    wait_vertical_retrace();     // starts inside the retrace: waits a whole frame
    EXPECT_EQ(platform::machine().now(), 28'571'428u);
}

TEST(FrameTicks, TakeReadsAndClearsTheCounter) {
    sound::timer_ticks = 17;
    EXPECT_EQ(take_frame_ticks(), 17u);
    EXPECT_EQ(sound::timer_ticks.load(), 0u);
}

// present_frame as a whole, on a PC showing 320 × 240 × 32: what the
// display shows and when, the frame's ticks, and the overlay with its rate.
class PresentFrame : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Settings s;
        std::string error;
        ASSERT_TRUE(platform::host::parse_vbe_modes("320x240x32", s.vbe_modes, s.vbe_present, error))
            << error;
        s.key_script = {{0, platform::SCAN_SPACE, true, true}};  // no pause before the mode
        s.echo_console = false;
        platform::boot(s);
        video_mode_state = {};
        query_vesa_info();
        select_video_mode();
        ASSERT_EQ(video_mode_state.mode_index, 0);
        present_state = {};
        sound::timer_ticks = 0;
        platform::machine().on_present = [this](const platform::DisplayFrame& f) {
            shown = f;
            ++shown_count;
        };
        for (int i = 0; i < 320 * 240; ++i) {
            uint32_t pixel = uint32_t(i * 2654435761u) & 0x00FFFFFFu;
            std::memcpy(&frame[size_t(i) * 4], &pixel, 4);
        }
    }
    void TearDown() override {
        platform::machine().on_present = nullptr;
        platform::KeyTable[OVERLAY_KEY].store(0);
        sound::timer_ticks = 0;
    }

    // One present with `ticks` on the counter; the picture the display
    // shows afterwards, which must be the frame as it stands then.
    void present(uint32_t ticks) {
        sound::timer_ticks = ticks;
        const uint64_t before = platform::machine().now();
        const uint64_t count = shown_count;
        present_frame(frame.data(), &state);
        ASSERT_EQ(shown_count, count + 1);  // one picture for the display
        ASSERT_GT(shown.time_ns, before);
        // Shown at the very start of a retrace.
        EXPECT_TRUE(platform::Vga::in_retrace(shown.time_ns));
        EXPECT_FALSE(platform::Vga::in_retrace(shown.time_ns - 1));
        EXPECT_EQ(sound::timer_ticks.load(), 0u);
        EXPECT_EQ(present_state.frame_ticks, int32_t(ticks));
        EXPECT_EQ(shown.pixels.size(), size_t(320 * 240));
        EXPECT_EQ(std::memcmp(shown.pixels.data(), frame.data(), FRAME_BYTES), 0);
    }

    platform::DisplayFrame shown;
    uint64_t shown_count = 0;
    std::vector<uint8_t> frame = std::vector<uint8_t>(FRAME_BYTES);
    engine::EngineState state{};
};

TEST_F(PresentFrame, WithTheOverlayKeyReleasedTheFrameIsShownAsComposed) {
    const std::vector<uint8_t> composed = frame;
    present_state.fps_tenths = 123;
    for (uint32_t ticks : {14u, 0u, 30u}) {
        SCOPED_TRACE(ticks);
        present(ticks);
        EXPECT_EQ(frame, composed);
        EXPECT_EQ(present_state.fps_frames, 0);
        EXPECT_EQ(present_state.fps_tick_sum, 0);
        EXPECT_EQ(present_state.fps_tenths, 123);
    }
    EXPECT_EQ(platform::machine().frames_presented(), 3u);
}

// Held over frames whose counters read 10, 11 and 12 at the start of each
// present: the rate 30000 / 33 = 909 once the third is counted, the
// counters back to 0; the overlay is in the frame and on the display.
TEST_F(PresentFrame, WithTheOverlayKeyHeldTheRateIsCounted) {
    const std::vector<uint8_t> composed = frame;
    platform::KeyTable[OVERLAY_KEY].store(1);
    const struct {
        uint32_t ticks;
        int32_t frames, sum, tenths;
    } steps[] = {{10, 1, 10, 0}, {11, 2, 21, 0}, {12, 0, 0, 909}, {0, 1, 0, 909},
                 {0, 2, 0, 909}, {0, 3, 0, 909}, {50, 0, 0, 600}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.ticks);
        frame = composed;
        present(step.ticks);
        EXPECT_EQ(present_state.fps_frames, step.frames);
        EXPECT_EQ(present_state.fps_tick_sum, step.sum);
        EXPECT_EQ(present_state.fps_tenths, step.tenths);
    }
    // Released, the counters keep their values.
    platform::KeyTable[OVERLAY_KEY].store(0);
    frame = composed;
    present(7);
    EXPECT_EQ(frame, composed);
    EXPECT_EQ(present_state.fps_tenths, 600);
}

}  // namespace
