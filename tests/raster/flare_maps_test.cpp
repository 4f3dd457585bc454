// The flare intensity maps and the level tables.
#include "raster/flares.h"

#include <gtest/gtest.h>

#include "raster_test_frame.h"

namespace {

class FlareMaps : public ::testing::Test {
protected:
    // Map byte at (x, y) from the centre of level `level`.
    int at(int level, int x, int y) const {
        const auto& l = raster::FLARE_MAP_LEVELS[level];
        int R = int(l.half_size);
        return raster::flare_maps[l.offset + uint32_t(y + R) * 256 + uint32_t(x + R)];
    }
    raster_test::FlareMapsBlock maps{0xCD};
    const uint8_t* block = maps.bytes();
};

TEST_F(FlareMaps, ProfileAlongAnAxisOfLevel0) {
    const int expected[] = {176, 137, 106, 82, 63, 49, 38, 30, 24, 19, 16, 13, 10, 8, 6, 4, 2};
    for (int k = 0; k < 17; ++k) {
        int d = 8 * k;
        if (d == 128) {
            // Distance R lies on the left and top edges only.
            EXPECT_EQ(at(0, -128, 0), expected[k]);
            EXPECT_EQ(at(0, 0, -128), expected[k]);
        } else {
            EXPECT_EQ(at(0, d, 0), expected[k]) << d;
            EXPECT_EQ(at(0, 0, -d), expected[k]) << d;
        }
    }
    EXPECT_EQ(at(0, -128, -128), 0);
}

TEST_F(FlareMaps, EverySizeHasTheSameShape) {
    for (int level = 0; level < 6; ++level) {
        int R = int(raster::FLARE_MAP_LEVELS[level].half_size);
        if (level != 5) {
            EXPECT_EQ(at(level, 0, 0), 176) << level;
        }
        if (R >= 16) {
            EXPECT_EQ(at(level, -R / 16, 0), 137) << level;  // d = r / 4
        }
        EXPECT_EQ(at(level, -R, 0), 2) << level;
        EXPECT_EQ(at(level, -R, -R), 0) << level;
    }
}

TEST_F(FlareMaps, SmallestMapHasItsCentreHalved) {
    EXPECT_EQ(at(5, 0, 0), 88);
    EXPECT_EQ(raster::flare_maps[126976 + 4 * 256 + 4], 88);
    EXPECT_EQ(at(5, 1, 0), at(5, -1, 0));  // only the centre changes
}

TEST_F(FlareMaps, MapsStayInsideTheirRowsAndColumns) {
    // Columns right of each map are not written (level 0 fills whole rows).
    for (int level = 1; level < 6; ++level) {
        const auto& l = raster::FLARE_MAP_LEVELS[level];
        for (uint32_t row = 0; row < 2 * l.half_size; ++row) {
            EXPECT_EQ(block[l.offset + row * 256 + 2 * l.half_size], 0xCD) << level;
        }
    }
    EXPECT_EQ(block[raster::FLARE_MAPS_USED_BYTES], 0xCD);
}

TEST(FlareLevels, IndexSelectsLevelByLog2) {
    struct Case {
        uint32_t index, level;
    };
    const Case cases[] = {{0, 0},  {1, 1},  {2, 1},  {3, 2},  {6, 2}, {7, 3},
                          {14, 3}, {15, 4}, {30, 4}, {31, 5}, {63, 5}};
    const float scales[] = {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f};
    for (const Case& c : cases) {
        EXPECT_EQ(raster::flare_level_offsets[c.index], raster::FLARE_MAP_LEVELS[c.level].offset) << c.index;
        EXPECT_EQ(raster::flare_level_scales[c.index], scales[c.level]) << c.index;
    }
    // The forced indices of the keys Z, X, C, V, B, N select levels 0..5.
    const uint32_t forced[] = {0, 2, 4, 8, 16, 32};
    for (uint32_t level = 0; level < 6; ++level) {
        EXPECT_EQ(raster::flare_level_offsets[forced[level]], raster::FLARE_MAP_LEVELS[level].offset);
    }
    EXPECT_EQ(raster::forced_flare_level, -1);
}

}  // namespace
