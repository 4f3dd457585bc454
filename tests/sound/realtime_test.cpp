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

#include "sound/sb_driver.h"
#include "sound/sound_start.h"

namespace sound_test {
namespace {

// The Sound Blaster path in real time: the mixer and the card's interrupt
// run on the machine thread while the main thread starts and stops the
// music through sound start-up.
TEST(RealTime, TheSoundBlasterPathRunsBesideTheMainThread) {
    platform::Settings settings;
    settings.clock = platform::ClockMode::RealTime;
    settings.echo_console = false;
    settings.sound = {platform::SoundCardKind::Sb16, 0x220, 5, 1, 5, 0};
    settings.environment = {"BLASTER=A220 I5 D1 H5"};
    platform::boot(settings);
    sound_reset();
    timer_reset();
    platform::machine().start_thread();
    sound_init();
    ASSERT_TRUE(sound_active);
    SongBuilder b(4, 8, 1);
    b.song.bpm = 255;
    b.song.orders = {0, 0, 0};
    for (uint32_t r = 0; r < 8; ++r) b.put(r, r % 4, {note(uint8_t(40 + r), 1), cmd(VIBRATO, 0x44)});
    std::vector<uint8_t> module = layout(b.song);
    music_start(module.data(), 63);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sound_player()->song_position.load() < 1 && std::chrono::steady_clock::now() < deadline)
        platform::wait_for_interrupt();
    EXPECT_GE(sound_player()->song_position.load(), 1u);
    music_stop();
    EXPECT_EQ(sound_player()->play_state.load(), STOPPED);
    platform::machine().stop_thread();
    sound_reset();
    timer_reset();
}

}  // namespace
}  // namespace sound_test
