// The player on a real-time virtual PC: the timer interrupt runs the replay
// on the machine thread while the main thread starts, watches and stops it.
// The ThreadSanitizer build checks that what they share is race-free.
#include <chrono>

#include "platform/system.h"
#include "tests/sound/song_fixture.h"

namespace sound_test {
namespace {

TEST(RealTime, TimerDrivenReplayAndMainThreadShareOnlyWhatIsSafe) {
    platform::Settings settings;
    settings.clock = platform::ClockMode::RealTime;
    settings.echo_console = false;
    platform::boot(settings);
    timer_reset();
    platform::machine().start_thread();

    auto player = std::make_unique<PlayerState>();
    player_attach(player.get(), nullptr, nullptr);
    timer_install();
    SongBuilder b(4, 8, 1);
    b.song.bpm = 255;
    b.song.orders = {0, 0, 0};
    for (uint32_t r = 0; r < 8; ++r) b.put(r, r % 4, {note(uint8_t(40 + r), 1), cmd(VIBRATO, 0x44)});
    std::vector<uint8_t> module = layout(b.song);
    ModuleCheck check;
    ASSERT_TRUE(module_load_checked(module.data(), module.size(), *player, check)) << check.message;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (player->song_position.load() < 1 && std::chrono::steady_clock::now() < deadline)
        platform::wait_for_interrupt();
    EXPECT_GE(player->song_position.load(), 1u);
    EXPECT_GT(timer_ticks.load(), 0u);

    ASSERT_TRUE(replay_request_stop(*player));
    while (player->play_state.load() != STOPPED && std::chrono::steady_clock::now() < deadline)
        platform::wait_for_interrupt();
    EXPECT_EQ(player->play_state.load(), STOPPED);
    silent_driver.shutdown(silent_device());
    timer_remove();
    platform::machine().stop_thread();
    timer_reset();
}

}  // namespace
}  // namespace sound_test
