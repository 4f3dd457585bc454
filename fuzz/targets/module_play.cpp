// Load and replay of a module from a file: the input is a module file; what
// module_check accepts is loaded from an exact copy of its bytes and played
// on the mute stand-in driver from the virtual PC's timer, for at most 400
// ticks or 10 s of song time. After every tick the replay's outputs must lie
// in their ranges and its position inside the song.
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/boot.h"
#include "platform/machine/machine.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/sound_start.h"
#include "sound/timer.h"

namespace {

constexpr uint32_t MAX_TICKS = 400;
constexpr uint64_t MAX_SONG_NS = 10 * platform::NS_PER_SECOND;

sound::PlayerState* playing = nullptr;
uint32_t ticks = 0;

void after_tick() {
    const sound::PlayerState& p = *playing;
    ++ticks;
    fuzz::expect_player_in_range(p);
    if (p.play_state.load() != sound::PLAYING) return;
    fuzz::expect(p.played_position < p.header.song_length && p.played_row < p.pattern_rows,
                 "the played position beyond the orders or the pattern");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sound::ModuleCheck check;
    if (!sound::module_check(data, size, check)) return 0;
    // The drivers prepare samples in place: a writable copy of exactly the module.
    std::vector<uint8_t> module(data, data + check.size);

    platform::boot(fuzz::quiet_settings(1024));
    sound::sound_reset();
    sound::timer_reset();
    sound::timer_install();
    auto player = std::make_unique<sound::PlayerState>();
    playing = player.get();
    ticks = 0;
    sound::player_attach(player.get(), nullptr, nullptr);
    sound::replay_set_observer(nullptr, &after_tick);
    sound::module_load(module.data(), *player);
    platform::Machine& m = platform::machine();
    while (ticks < MAX_TICKS && m.now() < MAX_SONG_NS) m.advance_to(m.now() + platform::NS_PER_MS);
    sound::replay_set_observer(nullptr, nullptr);
    sound::player_driver()->shutdown(*sound::player_device());
    sound::timer_remove();
    sound::player_attach(nullptr, nullptr, nullptr);
    playing = nullptr;
    return 0;
}
