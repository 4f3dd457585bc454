// A module from a file through the program's sound start-up, a card's
// driver and, on a Sound Blaster, the software mixer and the DMA ring: the
// input is a module file, and the number of bytes behind the module picks
// the card of the virtual PC (0 an SB16 with 16-bit stereo, 1 an SB Pro with
// 8-bit stereo, 2 a DSP 2.01 and 3 a DSP 2.00 with 8-bit mono at their two
// rates, 4 a DSP 1.05, 5 a GUS with 256 KiB, where samples are thinned
// sooner, 6 an InterWave). What module_check accepts plays from an exact
// copy of its bytes for 1.5 s of virtual time and is stopped as the program
// stops it.
#include <mutex>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/sound_start.h"
#include "sound/timer.h"

namespace {

constexpr uint64_t PLAY_NS = 1'500 * platform::NS_PER_MS;

struct Card {
    const char* sound;
    uint32_t gus_dram_kib;
};
constexpr Card CARDS[] = {{"sb16", 0}, {"sbpro", 0}, {"sb201", 0},    {"sb2", 0},
                          {"sb1", 0},  {"gus", 256}, {"interwave", 0}};
constexpr size_t CARD_COUNT = sizeof CARDS / sizeof CARDS[0];

void after_tick() { fuzz::expect_player_in_range(*sound::player()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sound::ModuleCheck check;
    if (!sound::module_check(data, size, check)) return 0;
    std::vector<uint8_t> module(data, data + check.size);
    const Card& card = CARDS[(size - check.size) % CARD_COUNT];

    platform::host::Options options;
    options.sound = card.sound;
    options.gus_dram_kib = card.gus_dram_kib;
    options.settings = fuzz::quiet_settings(2048);
    platform::host::build_environment(options);
    platform::boot(options.settings);
    platform::Machine& m = platform::machine();
    {
        // No host listens: the card's output is counted and dropped.
        std::lock_guard lock(m.device_mutex);
        m.audio.set_discard(true);
    }

    sound::sound_reset();
    sound::timer_reset();
    sound::sound_init();
    sound::replay_set_observer(nullptr, &after_tick);
    sound::music_start(module.data(), 64);
    const uint64_t end = m.now() + PLAY_NS;
    while (m.now() < end) m.advance_to(m.now() + platform::NS_PER_MS);
    sound::music_stop();
    sound::replay_set_observer(nullptr, nullptr);
    sound::sound_reset();
    return 0;
}
