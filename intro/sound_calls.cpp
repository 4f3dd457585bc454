// The sound calls on the silent path: timer, player and mute driver.
#include "intro/sound_calls.h"

#include <cstring>
#include <new>

#include "intro/intro_main.h"
#include "platform/irq.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/sound_driver.h"
#include "sound/timer.h"

namespace intro {

namespace {

constexpr int TIMER_IRQ = 0;
// How long the stop may take: the replay needs two of its ticks (about
// 40 ms at 125 bpm); past a second of timer ticks the program goes on.
constexpr uint32_t STOP_WAIT_TICKS = 1'000;
// A guard for a timer that does not run: waits, not ticks.
constexpr uint32_t STOP_WAIT_LIMIT = 100'000;

sound::PlayerState* player_record = nullptr;
bool sound_started = false;

}  // namespace

void start_sound() {
    platform::HighBlock block = platform::alloc_high(sound::PLAYER_BLOCK_SIZE);
    if (block.failed) out_of_memory("the music player");
    // The record starts at the first 16-byte boundary strictly above the
    // block's start.
    const uintptr_t start = reinterpret_cast<uintptr_t>(block.address);
    void* at = reinterpret_cast<void*>((start + sound::PLAYER_ALIGNMENT_SLACK) &
                                       ~uintptr_t(sound::PLAYER_ALIGNMENT_SLACK - 1));
    std::memset(at, 0, sizeof(sound::PlayerState));
    player_record = new (at) sound::PlayerState();

    sound::timer_install();
    sound::DeviceRecord& device = sound::silent_device();
    sound::silent_driver.probe(device);
    sound::player_attach(player_record, &device, &sound::silent_driver);
    sound::silent_driver.init(device, platform::LowBlock{nullptr, 0, true});
    sound_started = true;
}

void start_music(uint8_t* module, int32_t volume) {
    if (!sound_started) return;
    // module_load ends by setting PLAYING; with IRQ 0 masked no tick can run
    // before the volume is in place (a tick that falls due meanwhile waits
    // at the interrupt controller and runs as soon as the mask is lifted).
    platform::set_irq_masked(TIMER_IRQ, true);
    sound::module_load(module, *player_record);
    player_record->global_volume = volume;
    platform::set_irq_masked(TIMER_IRQ, false);
}

void stop_music() {
    if (!sound_started) return;
    if (sound::replay_request_stop(*player_record)) {
        const uint32_t start = sound::timer_ticks.load(std::memory_order_relaxed);
        for (uint32_t waits = 0; waits < STOP_WAIT_LIMIT; ++waits) {
            if (player_record->play_state.load(std::memory_order_acquire) == sound::STOPPED) break;
            if (sound::timer_ticks.load(std::memory_order_relaxed) - start >= STOP_WAIT_TICKS) break;
            platform::wait_for_interrupt();
        }
    }
    sound::silent_driver.shutdown(sound::silent_device());
    sound::timer_remove();
    sound_started = false;
}

}  // namespace intro
