// The silent stand-in driver: no device and no sound, but samples marked
// playable, a pitch scale and a periodic timer slot that runs the replay at
// the module's tick rate. It follows every voice as a 44,100 Hz mixer would
// play it, without mixing, so that a sample's end is known.
#include <algorithm>

#include "platform/irq.h"
#include "sound/mixer.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/sound_driver.h"
#include "sound/timer.h"

namespace sound {

namespace {

DeviceRecord silent_record{};
// Output frames of one tick at the tick rate last set; written and read
// inside the timer interrupt only (and by set_tick_rate under cli).
uint32_t tick_frames = SILENT_MIXING_RATE / 50;

void silent_tick() {
    replay_tick();
    PlayerState* p = player();
    if (!p || p->play_state.load(std::memory_order_acquire) == STOPPED) return;
    for (uint32_t ch = 0; ch < p->header.channel_count; ++ch) voice_follow(p->channels[ch], tick_frames);
}

int silent_probe(DeviceRecord& d) {
    d.driver_memory_size = sizeof(DeviceRecord);
    d.mixing_rate = SILENT_MIXING_RATE;
    return 1;
}

void silent_init(DeviceRecord&, const platform::LowBlock&) {}

void silent_shutdown(DeviceRecord&) { timer_set_callback(&silent_tick, 0); }

void silent_set_master_volume(DeviceRecord&, uint32_t) {}

// Every sample is "loaded" at the module offset of its frame data, as the
// Sound Blaster mixer addresses them; pitch_step is 16.16 frames per output
// frame at 44,100 Hz.
void silent_load_samples(DeviceRecord&, PlayerState& p) {
    load_samples_in_place(p, player_module());
    p.pitch_scale = uint32_t((uint64_t(1) << 40) / SILENT_MIXING_RATE);
}

void silent_set_tick_rate(DeviceRecord&, uint32_t rate) {
    platform::cli();
    tick_frames = uint32_t(std::clamp<uint64_t>(
        rate ? uint64_t(SILENT_MIXING_RATE) * 65'536 / rate : MAX_TICK_FRAMES, 1, MAX_TICK_FRAMES));
    platform::sti();
    timer_set_callback(&silent_tick, rate);
}

}  // namespace

const SoundDriver silent_driver = {
    &silent_probe,        &silent_init,          &silent_shutdown, &silent_set_master_volume,
    &silent_load_samples, &silent_set_tick_rate,
};

DeviceRecord& silent_device() { return silent_record; }

void silent_driver_set_observer(void (*before)(), void (*after)()) { replay_set_observer(before, after); }

}  // namespace sound
