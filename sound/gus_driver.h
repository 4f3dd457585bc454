// The Gravis UltraSound / InterWave driver: samples in card memory, and
// every tick in two phases (ramps right after the replay, voice starts a few
// milliseconds later).
#pragma once

#include "sound/sound_driver.h"

namespace sound {

extern const SoundDriver gus_driver;

}  // namespace sound
