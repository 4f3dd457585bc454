// The memory pools and conventional memory.
//
// Both pools are bump allocators. The extended pool is host memory whose base
// lies on a 64 KiB boundary, so blocks the program aligns by offset are
// aligned in the host's address space too. The conventional pool is a range
// of the machine's 1 MiB, which also holds the interrupt vectors, the BIOS
// data, the environment and program segment prefix, the VGA window and the
// ROMs.
//
// Under AddressSanitizer the unused part of each pool is poisoned, and so is
// a guard gap behind every block: a write past a block is caught like a heap
// overrun.
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/boot.h"
#include "platform/memory_internal.h"

#if defined(INTRO_ASAN)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace platform {

namespace {

struct Pool {
    uint8_t* base = nullptr;
    uint32_t size = 0;
    uint32_t top = 0;  // offset of the next free byte
};

static_assert(CONVENTIONAL_SIZE == Ram::SIZE);

Pool high_pool, low_pool;
uint32_t low_pool_linear = 0;

constexpr uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }

// Takes `size` bytes; false (and nothing taken) when the pool would overflow.
bool take(Pool& pool, uint32_t size, uint32_t& offset) {
    uint64_t need = uint64_t(round4(size));
    uint64_t next = uint64_t(pool.top) + need;
    if constexpr (POOL_GUARD_BYTES != 0) next = ((next + 7) & ~uint64_t(7)) + POOL_GUARD_BYTES;
    if (need > pool.size || next > pool.size) return false;
    offset = pool.top;
    UNPOISON(pool.base + offset, size_t(need));
    pool.top = uint32_t(next);
    return true;
}

}  // namespace

HighBlock alloc_high(uint32_t size) {
    uint32_t off;
    if (!take(high_pool, size, off)) return {nullptr, true};
    return {high_pool.base + off, false};
}

LowBlock alloc_low(uint32_t size) {
    uint32_t off;
    if (!take(low_pool, size, off)) return {nullptr, 0, true};
    return {low_pool.base + off, low_pool_linear + off, false};
}

uint32_t high_mark() { return high_pool.top; }

void high_release(uint32_t mark) {
    if (mark > high_pool.top) return;
    POISON(high_pool.base + mark, high_pool.top - mark);
    high_pool.top = mark;
}

uint32_t high_free() { return high_pool.size - high_pool.top; }
uint32_t low_free() { return low_pool.size - low_pool.top; }

uint8_t* conventional(uint32_t linear, uint32_t size) { return machine().ram.at(linear, size); }

uint32_t linear_address(const void* p) {
    uint32_t linear = 0;
    return machine().ram.physical(p, linear) ? linear : 0;
}

namespace memory {

void reset(uint32_t high_bytes, uint32_t low_first, uint32_t low_bytes) {
    // The machine's memory comes zeroed from power-on; only the pool's free
    // space is poisoned.
    low_pool.base = machine().ram.at(low_first, low_bytes);
    low_pool.size = low_bytes;
    low_pool.top = 0;
    low_pool_linear = low_first;
    POISON(low_pool.base, low_pool.size);

    if (high_pool.base && high_pool.size != high_bytes) {
        UNPOISON(high_pool.base, high_pool.size);
        std::free(high_pool.base);
        high_pool.base = nullptr;
    }
    if (!high_pool.base) {
        size_t alloc = (size_t(high_bytes) + 65535) & ~size_t(65535);
        high_pool.base = static_cast<uint8_t*>(std::aligned_alloc(65536, alloc ? alloc : 65536));
        if (!high_pool.base) std::abort();
    }
    UNPOISON(high_pool.base, high_bytes);
    std::memset(high_pool.base, 0, high_bytes);
    high_pool.size = high_bytes;
    high_pool.top = 0;
    POISON(high_pool.base, high_pool.size);
}

}  // namespace memory

}  // namespace platform
