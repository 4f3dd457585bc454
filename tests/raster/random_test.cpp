// The pseudo-random generator's sequences.
#include <gtest/gtest.h>

#include "raster/random.h"

namespace {

using namespace raster;

TEST(Random, SequenceFromTheStartState) {
    // The generator's state is a global that outlives a test, so each test sets it before its
    // first call; the expected values hold only for this exact order of calls.
    random_state = RANDOM_START;
    EXPECT_EQ(random_below(200), 63u);
    EXPECT_EQ(random_below(200), 79u);
    EXPECT_EQ(random_below(200), 112u);
    EXPECT_EQ(random_below(200), 41u);
}

TEST(Random, SequenceAfterOneStir) {
    random_state = RANDOM_START;
    random_stir();
    EXPECT_EQ(random_below(200), 42u);
    EXPECT_EQ(random_below(200), 198u);
    EXPECT_EQ(random_below(200), 104u);
}

TEST(Random, ZeroAndOneGiveZeroAndStillAdvance) {
    random_state = RANDOM_START;
    // The two calls use up 63 and 79.
    EXPECT_EQ(random_below(0), 0u);
    EXPECT_EQ(random_below(1), 0u);
    EXPECT_EQ(random_below(200), 112u);  // the third value of the sequence
}

}  // namespace
