// The GUS driver (placeholder until the card's driver lands): it probes as
// absent, so the program takes the failed-probe path.
#include "sound/gus_driver.h"

namespace sound {

namespace {

int gus_probe(DeviceRecord&) { return 0; }
void gus_init(DeviceRecord&, const platform::LowBlock&) {}
void gus_shutdown(DeviceRecord&) {}
void gus_set_master_volume(DeviceRecord&, uint32_t) {}
void gus_load_samples(DeviceRecord&, PlayerState&) {}
void gus_set_tick_rate(DeviceRecord&, uint32_t) {}

}  // namespace

const SoundDriver gus_driver = {
    &gus_probe,           &gus_init,         &gus_shutdown,
    &gus_set_master_volume, &gus_load_samples, &gus_set_tick_rate,
};

}  // namespace sound
