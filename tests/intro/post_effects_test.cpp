// The flash and the fade: the curve, the filter's numbers, the rows and the
// column they leave alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "authoring/frame_hash.h"
#include "effects_fixture.h"
#include "intro/post_effects.h"

namespace {

using effects_test::Picture;
using effects_test::products;
using namespace intro;

// Fixture for the tests of both effects. They draw into a Picture, apply an effect in place and
// compare pixels, where byte 0 is blue, 1 green and 2 red. Fixed cases come first, then the flash
// is compared with a plain reference filter and finally pinned by a hash.
class PostEffects : public ::testing::Test {
protected:
    // The tests read FadeCurve directly as well as through apply_fade, so it is computed before
    // each one.
    void SetUp() override { compute_fade_curve(); }
};

TEST_F(PostEffects, FadeCurveEntries) {
    struct Case {
        int k;
        int32_t value;
    };
    for (Case c : {Case{53, 0},
                   {54, 1},
                   {64, 2},
                   {96, 53},
                   {128, 482},
                   {160, 2'557},
                   {192, 9'517},
                   {224, 27'509},
                   {240, 43'378},
                   {255, 63'942}}) {
        EXPECT_EQ(FadeCurve[c.k], c.value) << "entry " << c.k;
    }
    for (int k = 0; k <= 53; ++k) EXPECT_EQ(FadeCurve[k], 0) << "entry " << k;
    // Neighbours may be equal, as they are in the flat run of zeros up to entry 53.
    for (int k = 1; k < 256; ++k) EXPECT_LE(FadeCurve[k - 1], FadeCurve[k]) << "the curve rises at " << k;
}

TEST_F(PostEffects, FadeAt200MapsThroughItsTable) {
    // The outputs below hold only for this curve value, so the test stops if it differs. They
    // agree with in + (255 - in) * 12671 / 65536 rounded down: for 100, 155 * 12671 / 65536 is
    // 29.97, giving 129.
    ASSERT_EQ(FadeCurve[200], 12'671);
    struct Case {
        uint8_t in, out;
    };
    const Case cases[] = {{0, 49}, {50, 89}, {100, 129}, {200, 210}, {255, 255}};
    Picture pic;
    for (int i = 0; i < 5; ++i) pic.set(i, 100, cases[i].in, cases[i].in, cases[i].in, 0x77);
    pic.set(5, 100, 0, 100, 200);  // each channel through the same table
    apply_fade(200, pic.data());
    for (int i = 0; i < 5; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(FadeTable[c.in], c.out) << int(c.in);
        EXPECT_EQ(pic.at(i, 100)[0], c.out) << int(c.in);
        EXPECT_EQ(pic.at(i, 100)[1], c.out) << int(c.in);
        EXPECT_EQ(pic.at(i, 100)[2], c.out) << int(c.in);
        EXPECT_EQ(pic.at(i, 100)[3], 0) << "byte 3 is cleared";
    }
    EXPECT_EQ(pic.word(5, 100), 0x00D28131u);  // red 200 → 210, green 100 → 129, blue 0 → 49
}

TEST_F(PostEffects, FadeBelowLevel54ChangesNothing) {
    Picture pic;
    pic.scramble(7);
    // The fade clears byte 3 where it writes a pixel. With that byte zero from the start,
    // comparing all the bytes tests the colours alone.
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) pic.at(x, y)[3] = 0;
    }
    const Picture before = pic;
    for (int level : {1, 20, 53}) {
        apply_fade(level, pic.data());
        EXPECT_EQ(pic.bytes, before.bytes) << "level " << level;
    }
}

TEST_F(PostEffects, FadeAt255TurnsBlackInto248) {
    Picture pic;
    pic.scramble(11);
    // The two black pixels sit in the first and last rows of the view, 20 and 219, so a row range
    // that is one short shows up.
    pic.set(10, 20, 0, 0, 0);
    pic.set(11, 219, 0, 0, 0);
    apply_fade(255, pic.data());
    EXPECT_EQ(pic.word(10, 20), 0x00F8F8F8u);
    EXPECT_EQ(pic.word(11, 219), 0x00F8F8F8u);
    for (int y = 20; y < 220; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t* p = pic.at(x, y);
            ASSERT_TRUE(p[0] >= 248 && p[1] >= 248 && p[2] >= 248 && p[3] == 0) << x << ", " << y;
        }
    }
}

// One row: blue 200 in column 0, the rest black.
TEST_F(PostEffects, FlashAt128SmearsToTheRight) {
    Picture pic;
    pic.set(0, 50, 200, 0, 0);
    // In column 0 the smear is 128 * 200 >> 8 = 100. Each later black column keeps 127/256 of it,
    // rounded down: 100 * 127 >> 8 = 49, then 24, 11, 5, 2 and 0.
    apply_flash(128, pic.data(), products());
    EXPECT_EQ(pic.word(0, 50), 0x006464FFu);  // blue clamped, green and red + 100
    const uint8_t added[] = {49, 24, 11, 5, 2, 0, 0};
    for (int x = 1; x <= 7; ++x) {
        const uint8_t a = added[x - 1];
        EXPECT_EQ(pic.word(x, 50), uint32_t(a) << 16 | uint32_t(a) << 8 | a) << "column " << x;
    }
}

TEST_F(PostEffects, FlashAt255AddsEachPixelsOwnBlue) {
    Picture pic;
    pic.set(100, 60, 200, 0, 0);
    pic.set(200, 60, 200, 250, 10);  // green clamps, red does not
    // At 255 nothing is kept from the pixel to the left, so the black neighbours stay black. The
    // amount comes from blue alone: 255 * 200 >> 8 = 199, which takes red from 10 to 209 (0xD1).
    apply_flash(255, pic.data(), products());
    EXPECT_EQ(pic.word(100, 60), 0x00C7C7FFu);  // + 199
    EXPECT_EQ(pic.word(99, 60), 0u);
    EXPECT_EQ(pic.word(101, 60), 0u);
    EXPECT_EQ(pic.word(200, 60), 0x00D1FFFFu);
    EXPECT_EQ(pic.word(201, 60), 0u);
}

// Each row starts from v = 0: the smear does not carry from row to row.
TEST_F(PostEffects, FlashStartsEveryRowAfresh) {
    Picture pic;
    // Column 318 is the last one the flash writes. It leaves v at 16 * 255 >> 8 = 15, which would
    // show at the start of row 71 if it carried over.
    pic.set(318, 70, 255, 0, 0);
    apply_flash(16, pic.data(), products());
    EXPECT_EQ(pic.word(0, 71), 0u);
    EXPECT_NE(pic.word(318, 70), 0x000000FFu);
}

// Rows 0–19 and 220–239 are never touched, nor column 319 by the flash.
TEST_F(PostEffects, OutsideTheViewNothingChanges) {
    struct Case {
        const char* effect;
        int level;
    };
    for (Case c : {Case{"flash", 10}, {"flash", 128}, {"flash", 255}, {"fade", 54}, {"fade", 255}}) {
        Picture pic;
        pic.scramble(uint32_t(c.level));
        const Picture before = pic;
        // The second letter tells "flash" from "fade".
        bool flash = c.effect[1] == 'l';
        if (flash) {
            apply_flash(c.level, pic.data(), products());
        } else {
            apply_fade(c.level, pic.data());
        }
        int changed_in_view = 0;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                bool kept = y < 20 || y >= 220 || (flash && x == 319);
                bool same = std::memcmp(pic.at(x, y), before.at(x, y), 4) == 0;
                if (kept) {
                    ASSERT_TRUE(same) << c.effect << " " << c.level << " changed " << x << ", " << y;
                } else {
                    changed_in_view += !same;
                }
            }
        }
        // Guards against passing with an effect that does nothing: the view has 64,000 pixels, of
        // which the flash may write 63,800.
        EXPECT_GT(changed_in_view, 30'000) << c.effect << " " << c.level;
    }
}

// The flash as a plain row-by-row filter through the product table: what any
// faster way of running it must reproduce to the bit.
void flash_row_by_row(int level, uint8_t* picture) {
    // gain and keep add up to 255, so v is at most 255 * 255 >> 8 = 254 and stays a valid
    // byte-sized factor for the next pixel.
    const uint32_t gain = uint32_t(std::clamp(level, 0, 255)), keep = 255 - gain;
    for (int y = 20; y < 220; ++y) {
        uint8_t* p = picture + y * display::FRAME_PITCH;
        uint32_t v = 0;
        for (int x = 0; x < 319; ++x, p += 4) {
            // v must take the pixel's blue before the loop below brightens it; otherwise the flash
            // would feed on its own light.
            v = (products()(gain, p[0]) + products()(keep, v)) >> 8;
            for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::min<uint32_t>(p[k] + v, 255));
        }
    }
}

// Pictures that reach the filter's corners: noise, white (every add clamps),
// black, and bright blue columns between dark ones (v swings both ways).
Picture flash_input(int kind, uint32_t seed) {
    Picture pic;
    pic.scramble(seed);
    if (kind == 0) return pic;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t* p = pic.at(x, y);
            if (kind == 1) std::fill(p, p + 3, uint8_t(255));
            if (kind == 2) std::fill(p, p + 3, uint8_t(0));
            // Bright runs are 7 columns wide and shift by one run per row: columns 0 to 6 in row
            // 0, 14 to 20 in row 1. Dark blues lie between 0 and 15.
            if (kind == 3) p[0] = (x / 7 + y) % 3 == 0 ? 255 : p[0] & 15;
        }
    }
    return pic;
}

TEST_F(PostEffects, FlashIsTheRowByRowFilterAtEveryLevel) {
    for (int kind = 0; kind < 4; ++kind) {
        // The range runs past both ends of 0 to 255, so clamping of the level is compared too.
        for (int level = -3; level <= 258; ++level) {
            Picture expected = flash_input(kind, uint32_t(level + 1000 * kind));
            // Copied before either filter runs, so both start from the same picture.
            Picture got = expected;
            flash_row_by_row(level, expected.data());
            apply_flash(level, got.data(), products());
            ASSERT_EQ(got.bytes, expected.bytes) << "picture " << kind << ", level " << level;
        }
    }
}

// The flash's output pinned: the same pictures and levels, one hash over all.
constexpr uint64_t FLASH_HASH = 0x02F627226DE8F414u;

TEST_F(PostEffects, FlashHash) {
    uint64_t h = authoring::HASH_START;
    for (int kind = 0; kind < 4; ++kind) {
        for (int level : {1, 5, 60, 128, 200, 254, 255}) {
            Picture pic = flash_input(kind, uint32_t(level + 7 * kind));
            apply_flash(level, pic.data(), products());
            apply_flash(level, pic.data(), products());  // again over its own light
            // The hash is chained through all the pictures, so the order of kinds and levels is
            // part of the pinned value.
            h = authoring::hash_bytes(pic.bytes, h);
        }
    }
    EXPECT_EQ(h, FLASH_HASH) << std::hex << h;
}

}  // namespace
