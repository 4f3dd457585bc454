// The program's one pseudo-random generator: two 32-bit words mixed with
// additions and rotations.
#pragma once

#include <cstdint>

namespace raster {

struct RandomState {
    uint32_t rnd_a;
    uint32_t rnd_b;
};

constexpr RandomState RANDOM_START = {0x49180712, 0x01294792};

// The program's generator; it starts at RANDOM_START and is never reset.
extern RandomState random_state;

// A value in 0 .. n − 1 (0 when n is 0); advances the state.
uint32_t random_below(uint32_t n);

// Advances the state without producing a value (once per logic step).
void random_stir();

}  // namespace raster
