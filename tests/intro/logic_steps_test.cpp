// Frame ticks to logic steps.
#include <gtest/gtest.h>

#include "intro/intro_main.h"

namespace {

TEST(LogicSteps, RemainderIsDropped) {
    struct Case {
        int32_t ticks, steps;
    };
    // The step count rises at 13, 27 and 41 ticks, 14 apart; 26 ticks still give only one.
    for (Case c : {Case{0, 0}, {12, 0}, {13, 1}, {26, 1}, {27, 2}, {40, 2}, {41, 3}}) {
        EXPECT_EQ(intro::logic_steps(c.ticks), c.steps) << c.ticks << " ticks";
    }
}

}  // namespace
