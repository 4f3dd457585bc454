// The pseudo-random generator.
#include "raster/random.h"

#include <bit>

namespace raster {

RandomState random_state = RANDOM_START;

uint32_t random_below(uint32_t n) {
    uint32_t t = std::rotl(random_state.rnd_a + random_state.rnd_b, 5) + 0x09381277u;
    random_state.rnd_b = std::rotr(random_state.rnd_b + 0x82093847u, 8);
    random_state.rnd_a = t;
    // Scales t to 0 .. n − 1 by a 32 × 32 → 64-bit product instead of a division.
    return uint32_t((uint64_t(n) * t) >> 32);
}

void random_stir() {
    random_state.rnd_a += random_state.rnd_b;
    random_state.rnd_b = std::rotl(random_state.rnd_b, 5) + 0x12039421u;
}

}  // namespace raster
