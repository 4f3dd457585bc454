// Shading tables in fog mode and light mode.
#include "raster/shade_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

// A palette whose entry 0 is black, 1 is (63, 63, 63), 2 is (32, 32, 32).
std::vector<uint8_t> test_palette() {
    std::vector<uint8_t> p(768, 0);
    for (int c = 0; c < 3; ++c) {
        p[3 + c] = 63;
        p[6 + c] = 32;
    }
    // The multipliers 7 and 13 make the three components of most entries differ. The modulo keeps
    // them within 0 to 63, so entry 64 is black again.
    for (int i = 3; i < 256; ++i) {
        p[3 * i] = uint8_t(i % 64);
        p[3 * i + 1] = uint8_t((i * 7) % 64);
        p[3 * i + 2] = uint8_t((i * 13) % 64);
    }
    return p;
}

Rgb at(const std::vector<uint32_t>& table, int level, int index) {
    // A level is a run of 256 entries, one for each palette index.
    uint32_t px = table[level * 256 + index];
    return {int(px >> 16 & 255), int(px >> 8 & 255), int(px & 255)};
}

std::vector<uint32_t> build(uint32_t mode) {
    std::vector<uint8_t> palette = test_palette();
    // The filler has a byte 3 other than zero, so an entry that the builder skips fails the check
    // of byte 3 in EveryEntryIsWrittenWithByte3Zero.
    std::vector<uint32_t> table(raster::SHADE_TABLE_ENTRIES, 0xDEADBEEFu);
    raster::build_shade_table(palette.data(), table.data(), mode, {22, 18, 30, 0});
    return table;
}

TEST(ShadeTable, FogModeBlendsTowardTheFogColour) {
    auto table = build(raster::SHADE_MODE_FOG);
    struct Case {
        int level, index;
        Rgb want;
    };
    // For entry 1, level 0 gives 1.5 times the fog colour passed in build(): 22, 18, 30 become 33,
    // 27, 45. At level 255 the fog no longer shows, and the three components are equal.
    const Case cases[] = {
        {0, 0, {33, 25, 43}},  // green and blue weights are 1 and 2, not 0
        {0, 1, {33, 27, 45}}, {128, 1, {87, 84, 93}}, {255, 1, {139, 139, 139}}, {255, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Rgb got = at(table, c.level, c.index);
        EXPECT_EQ(got.r, c.want.r) << c.level << "," << c.index;
        EXPECT_EQ(got.g, c.want.g) << c.level << "," << c.index;
        EXPECT_EQ(got.b, c.want.b) << c.level << "," << c.index;
    }
}

TEST(ShadeTable, LightModeScalesAndBurnsToWhite) {
    auto table = build(0);
    struct Case {
        int level, index, want;
    };
    // The wanted values fit component × level ÷ 16 plus level ÷ 4, each cut to an integer: 32 at
    // level 64 gives 128 + 16 = 144, and black at level 255 still gives 63. One number serves all
    // three components because entries 0 to 2 are grey.
    const Case cases[] = {
        {64, 1, 255},  // 268 clamped
        {64, 2, 144}, {255, 0, 63}, {1, 1, 3}, {0, 1, 0},
    };
    for (const Case& c : cases) {
        Rgb got = at(table, c.level, c.index);
        EXPECT_EQ(got.r, c.want) << c.level << "," << c.index;
        EXPECT_EQ(got.g, c.want) << c.level << "," << c.index;
        EXPECT_EQ(got.b, c.want) << c.level << "," << c.index;
    }
}

TEST(ShadeTable, EveryEntryIsWrittenWithByte3Zero) {
    for (uint32_t mode : {raster::SHADE_MODE_FOG, 0u, 7u}) {
        auto table = build(mode);
        // ASSERT ends the test at the first bad entry, so a broken table doesn't print a failure
        // for each of its entries.
        for (uint32_t px : table) ASSERT_EQ(px >> 24, 0u) << "mode " << mode;
    }
}

TEST(ShadeTable, ComponentsGoToTheirBytes) {
    // Palette entry 3 is (3, 21, 39): red to byte 2, green to byte 1, blue to byte 0.
    auto table = build(0);
    // The three components differ, so swapped channels show here, which the grey entries can't
    // reveal: the bytes are 28, 100 and 172.
    uint32_t px = table[64 * 256 + 3];
    EXPECT_EQ(px, uint32_t((4 * 3 + 16) << 16 | (4 * 21 + 16) << 8 | (4 * 39 + 16)));
}

}  // namespace
