// The Sound Blaster path starved: the program keeps interrupts off while the
// card plays on, so nothing is mixed and the card's play position overtakes
// what was written. Once interrupts are back the mixer starts again a lead
// ahead of the card (its run-dry path), the song goes on, and the card
// plays it; nothing hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/boot.h"
#include "platform/irq.h"
#include "platform/machine/machine.h"
#include "sound/mixer.h"
#include "sound/sb_driver.h"
#include "sound/sound_start.h"
#include "sound/timer.h"
#include "tests/sound/song_fixture.h"

namespace sound_test {
namespace {

void run_for(uint64_t ns) {
    platform::Machine& m = platform::machine();
    const uint64_t end = m.now() + ns;
    while (m.now() < end) m.advance_to(std::min(end, m.now() + platform::NS_PER_MS));
}

// The loudest sample the card put out since the last look.
int32_t card_peak() {
    platform::Machine& m = platform::machine();
    std::lock_guard lock(m.device_mutex);
    int32_t peak = 0;
    for (platform::AudioRun run; m.audio.take(run);) {
        for (const platform::AudioFrame& f : run.frames)
            peak = std::max({peak, std::abs(f.left), std::abs(f.right)});
    }
    return peak;
}

// Frames the mix is ahead of the card (negative: the card has passed it).
int32_t mixed_ahead() {
    SbMemory& m = *sb_active();
    return int32_t(m.write_position - dma_play_position(m));
}

class RunDry : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Settings s;
        s.echo_console = false;
        s.sound = {platform::SoundCardKind::Sb16, 0x220, 5, 1, 5, 0};
        s.environment = {"BLASTER=A220 I5 D1 H5"};
        platform::boot(s);
        sound_reset();
        timer_reset();
        sound_init();
        ASSERT_TRUE(sound_active);
        // One long looping note, and a row count that moves.
        SongBuilder b(1, 64, 6);
        b.put(0, 0, {note(49, 1)});
        module = layout(b.song);
        music_start(module.data(), 63);
    }
    void TearDown() override {
        platform::sti();
        music_stop();
        sound_reset();
        timer_reset();
    }
    std::vector<uint8_t> module;
};

TEST_F(RunDry, MixingHeldOffStartsAgainALeadAheadOfTheCard) {
    // Longer than the lead (125 ms) and shorter than the ring (372 ms); then
    // longer than several rings, so that the card's interrupts of the passes
    // in between are lost too (one edge waits at the controller) and the
    // count of passes falls behind by whole rings, which the ring offsets,
    // taken modulo the ring, do not see.
    struct Case {
        uint64_t held_ms;
        uint64_t recovery_ms;  // until the mix is a lead ahead again
    } cases[] = {{250, 20}, {1'500, 1'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held_ms);
        run_for(1'000'000'000);
        const SbMemory& m = *sb_active();
        const int32_t lead = int32_t(m.lead), tick = int32_t(m.frames_per_tick);
        ASSERT_GT(mixed_ahead(), 0);
        ASSERT_LE(mixed_ahead(), lead + tick);
        ASSERT_GT(card_peak(), 1000) << "the note sounds";

        platform::cli();
        const uint32_t ticks = timer_ticks.load();
        run_for(c.held_ms * 1'000'000);
        EXPECT_EQ(timer_ticks.load(), ticks) << "no interrupt while they are off";
        const uint32_t row = sound_player()->song_row.load();
        platform::sti();

        // Restarting at the card's position plus the lead, the scheduler
        // then mixes one lead's worth: two leads ahead at first, one once
        // the card has caught up with that.
        run_for(c.recovery_ms * 1'000'000);
        EXPECT_GT(mixed_ahead(), 0);
        EXPECT_LE(mixed_ahead(), 2 * lead + tick);
        card_peak();
        run_for(1'000'000'000);
        EXPECT_NE(sound_player()->song_row.load(), row) << "the song goes on";
        EXPECT_GT(card_peak(), 1000) << "and the card plays it";
        EXPECT_GT(mixed_ahead(), 0);
        EXPECT_LE(mixed_ahead(), lead + tick);
    }
}

}  // namespace
}  // namespace sound_test
