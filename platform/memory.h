// Memory services: the extended and conventional pools and the 1 MiB of
// conventional memory that real-mode calls, DMA and the VGA window live in.
#pragma once

#include <cstdint>

namespace platform {

// A block from the extended pool. On failure `address` is null and nothing
// was taken.
struct HighBlock {
    uint8_t* address;
    bool failed;
};

// A block from the conventional pool: a host pointer for the program and the
// linear (= physical) address below 1 MiB for DMA and real-mode calls.
struct LowBlock {
    uint8_t* address;
    uint32_t linear;
    bool failed;
};

// Bump allocation from the top of the pool; size rounded up to a multiple of 4.
HighBlock alloc_high(uint32_t size);
LowBlock alloc_low(uint32_t size);

// The extended pool's top, and bytes left in it.
uint32_t high_mark();
void high_release(uint32_t mark);
uint32_t high_free();
uint32_t low_free();

// Size of conventional memory (1 MiB; the top of a segment:offset pair,
// 0x10FFEF, lies beyond it and is refused).
constexpr uint32_t CONVENTIONAL_SIZE = 0x100000;

// Host pointer of `size` bytes of conventional memory at `linear`, or null
// when any of them lies outside the 1 MiB array.
uint8_t* conventional(uint32_t linear, uint32_t size);

// The linear address of a host pointer into conventional memory.
uint32_t linear_address(const void* p);

// segment:offset to a linear address (may exceed 1 MiB: up to 0x10FFEF).
constexpr uint32_t real_to_linear(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 4) + offset;
}

// Bytes the pools keep free behind every block under AddressSanitizer, where
// the gap is poisoned so that an overrun is caught. 0 in a normal build.
#if defined(INTRO_ASAN)
constexpr uint32_t POOL_GUARD_BYTES = 32;
#else
constexpr uint32_t POOL_GUARD_BYTES = 0;
#endif

}  // namespace platform
