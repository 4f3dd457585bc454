// The memory pools: rounding, failure, mark and release, conventional blocks.
#include <gtest/gtest.h>

#include "platform/boot.h"
#include "platform/memory.h"

namespace {

using namespace platform;

// Checks the high and low memory pools through their free counts, returned addresses and failure
// flags, after a boot with pools small enough to exhaust. Later tests check the mapping between
// linear addresses and pointers, and, in INTRO_ASAN builds, that writes past a block are caught.
class Pools : public ::testing::Test {
protected:
    void SetUp() override {
        Settings s;
        s.high_memory_kib = 64;
        s.low_memory_kib = 16;
        boot(s);
    }
};

// Bytes a block of `size` takes from its pool.
uint32_t taken(uint32_t size) {
    // Rounds up to a multiple of four: 5 + 3 = 8 stays 8, and 4097 becomes 4100.
    uint32_t n = (size + 3) & ~3u;
    // With guards the block is also padded to eight bytes before the guard is added, so 4100
    // becomes 4104 plus POOL_GUARD_BYTES.
    if (POOL_GUARD_BYTES) n = ((n + 7) & ~7u) + POOL_GUARD_BYTES;
    return n;
}

TEST_F(Pools, SizesRoundUpToMultiplesOfFour) {
    for (uint32_t size : {1u, 4u, 5u, 7u, 8u, 4097u}) {
        uint32_t before = high_free();
        HighBlock b = alloc_high(size);
        ASSERT_FALSE(b.failed);
        EXPECT_EQ(before - high_free(), taken(size)) << "size " << size;
    }
}

TEST_F(Pools, ExtendedPoolBaseLiesOnA64KiBBoundary) {
    HighBlock b = alloc_high(16);
    // This is the first block after boot, so its address is the base of the pool.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.address) % 65536, 0u);
}

TEST_F(Pools, AFailedRequestTakesNothing) {
    uint32_t before = high_free();
    HighBlock big = alloc_high(before + 1);
    EXPECT_TRUE(big.failed);
    EXPECT_EQ(big.address, nullptr);
    EXPECT_EQ(high_free(), before);
    EXPECT_FALSE(alloc_high(64).failed);  // the pool still serves what fits

    LowBlock low = alloc_low(17 * 1024);
    EXPECT_TRUE(low.failed);
    EXPECT_EQ(low_free(), 16u * 1024);
}

TEST_F(Pools, ReleaseReturnsEverythingTakenAfterTheMark) {
    // Taken before the mark, so the release has to stop short of the pool's start.
    alloc_high(100);
    uint32_t mark = high_mark();
    uint32_t free_at_mark = high_free();
    HighBlock a = alloc_high(1000);
    alloc_high(2000);
    high_release(mark);
    EXPECT_EQ(high_free(), free_at_mark);
    // The same space is handed out again.
    EXPECT_EQ(alloc_high(1000).address, a.address);
}

TEST_F(Pools, ConventionalBlocksHaveALinearAddressBelowOneMiB) {
    LowBlock b = alloc_low(4096);
    ASSERT_FALSE(b.failed);
    EXPECT_LT(b.linear + 4096, 0xA0000u);
    EXPECT_EQ(conventional(b.linear, 4096), b.address);
    EXPECT_EQ(linear_address(b.address), b.linear);
}

TEST(ConventionalMemory, AddressesReachingPastOneMiBAreRefused) {
    boot(Settings{});
    // The last byte below 1 MiB is usable; a second byte would end at 0x100001, past the limit.
    EXPECT_NE(conventional(0xFFFFF, 1), nullptr);
    EXPECT_EQ(conventional(0xFFFFF, 2), nullptr);
    EXPECT_EQ(conventional(real_to_linear(0xFFFF, 0xFFFF), 1), nullptr);  // 0x10FFEF
    EXPECT_EQ(conventional(0, CONVENTIONAL_SIZE + 1), nullptr);
}

}  // namespace

#if defined(INTRO_ASAN)
namespace {

TEST(PoolGuards, AWritePastABlockIsCaught) {
    platform::boot(platform::Settings{});
    platform::HighBlock b = platform::alloc_high(16);
    volatile uint8_t* p = b.address;
    // Offset 16 is the first byte past the request. EXPECT_DEATH runs the write in a child
    // process, so the test itself goes on to the low pool.
    EXPECT_DEATH(p[16] = 1, "use-after-poison");
    platform::LowBlock l = platform::alloc_low(16);
    volatile uint8_t* q = l.address;
    EXPECT_DEATH(q[20] = 1, "use-after-poison");
}

}  // namespace
#endif
