// Conventional memory.
#include "platform/machine/ram.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(INTRO_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace platform {

// Allocates the zeroed 1 MiB block on a 64 KiB host boundary, releases it through its own deleter,
// and maps host pointers back to offsets in it.
Ram::Ram() : bytes_(static_cast<uint8_t*>(std::aligned_alloc(HOST_ALIGNMENT, SIZE))) {
    if (!bytes_) std::abort();
    std::memset(bytes_.get(), 0, SIZE);
}

Ram::~Ram() = default;

void Ram::Free::operator()(uint8_t* p) const {
#if defined(INTRO_ASAN)
    // The memory services poison the free parts of their pool inside it.
    ASAN_UNPOISON_MEMORY_REGION(p, SIZE);
#endif
    // Memory from aligned_alloc must go back through free, not delete[].
    std::free(p);
}

bool Ram::physical(const void* p, uint32_t& linear) const {
    uintptr_t base = reinterpret_cast<uintptr_t>(bytes_.get());
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    // Testing `at < base` first keeps the subtraction from wrapping; base + 0xFFFFF passes, base +
    // 0x100000 fails and leaves `linear` unchanged.
    if (at < base || at - base >= SIZE) return false;
    linear = uint32_t(at - base);
    return true;
}

}  // namespace platform
