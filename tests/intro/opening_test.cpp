// The opening effect: its tables, its frames and steps, and the phase that
// plays it on the virtual PC until the music's third order or Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "authoring/frame_hash.h"
#include "data/embedded.h"
#include "display/video_modes.h"
#include "effects_fixture.h"
#include "intro/opening.h"
#include "intro/post_effects.h"
#include "intro/timeline_state.h"
#include "platform/boot.h"
#include "platform/keyboard.h"
#include "platform/machine/machine.h"
#include "sound/replay.h"
#include "sound/timer.h"

namespace {

using effects_test::Picture;
using namespace intro;

constexpr uint32_t pixel(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

void boot(std::vector<platform::KeyEvent> keys = {}) {
    platform::Settings s;
    s.echo_console = false;
    s.key_script = std::move(keys);
    platform::boot(s);
    platform::KeyTable[platform::SCAN_SPACE].store(0);
}

TunnelEntry tunnel(int x, int y) { return opening_state.tunnel_map[y * 320 + x]; }

class Opening : public ::testing::Test {
protected:
    void SetUp() override {
        boot();
        ASSERT_TRUE(opening_prepare());
        opening_start();
    }
    void TearDown() override { platform::KeyTable[platform::SCAN_SPACE].store(0); }
    uint32_t at(int x, int y) const {
        return reinterpret_cast<const uint32_t*>(opening_state.picture)[y * 320 + x];
    }
};

TEST_F(Opening, TunnelDistancesAndAngles) {
    struct Case {
        int x, y;
        uint16_t distance, angle;
    };
    const Case cases[] = {
        {160, 120, 0, 0},        // the centre
        {260, 120, 9'792, 128},  // on the horizontal axis, right
        {60, 120, 9'792, 128},   // and left: a negative angle, taken mod 65,536
        {319, 239, 41'846, 31},  // bottom right
        {0, 0, 42'185, 31},      // top left
        {160, 0, 39'168, 0},     // on the vertical axis
    };
    for (const Case& c : cases) {
        TunnelEntry e = tunnel(c.x, c.y);
        EXPECT_EQ(e.distance, c.distance) << c.x << ", " << c.y;
        EXPECT_EQ(e.angle, c.angle) << c.x << ", " << c.y;
    }
    // Every angle is an index into the 256 used wave entries, on both halves.
    uint16_t max_angle = 0, max_distance = 0;
    for (int i = 0; i < 320 * 240; ++i) {
        max_angle = std::max(max_angle, opening_state.tunnel_map[i].angle);
        max_distance = std::max(max_distance, opening_state.tunnel_map[i].distance);
    }
    EXPECT_EQ(max_angle, 255);
    EXPECT_EQ(max_distance, 42'185);
    // Mirror images across the vertical axis have the same distance and the
    // angle index reflected (a full turn covers the 256 values twice).
    for (int y : {20, 77, 160, 219}) {
        for (int dx : {1, 33, 100, 159}) {
            TunnelEntry l = tunnel(160 - dx, y), r = tunnel(160 + dx, y);
            EXPECT_EQ(l.distance, r.distance) << dx << ", " << y;
            EXPECT_LE((l.angle + r.angle + 2) % 256, 3) << dx << ", " << y;
        }
    }
}

TEST_F(Opening, ColourRampEndsInTheChosenColour) {
    ASSERT_EQ(opening_state.colour_index, 0u);  // the stepped clock starts at midnight
    const uint32_t* colours = opening_state.tunnel_colours;
    for (int i = 0; i <= 512; ++i) ASSERT_EQ(colours[i], 0u) << "entry " << i;
    EXPECT_EQ(colours[767], pixel(154, 85, 65));
    EXPECT_EQ(colours[640], pixel(78, 42, 32));  // the middle: 77.5, 42.5, 32.5 to even
    for (int i = 513; i < 768; ++i) ASSERT_LE(colours[i - 1] >> 16, colours[i] >> 16) << "red rises at " << i;
}

TEST(OpeningGradient, EveryColourRampsFromBlack) {
    struct Case {
        int colour;
        uint32_t middle, last;
    };
    for (Case c : {Case{0, pixel(78, 42, 32), pixel(154, 85, 65)},
                   {1, pixel(42, 58, 48), pixel(85, 115, 95)},
                   {2, pixel(42, 48, 68), pixel(85, 95, 134)},
                   {3, pixel(78, 68, 38), pixel(154, 134, 75)}}) {
        uint32_t ramp[256];
        build_gradient(256, {0, 0, 0}, OPENING_COLOURS[size_t(c.colour)], ramp);
        EXPECT_EQ(ramp[0], 0u) << c.colour;
        EXPECT_EQ(ramp[128], c.middle) << c.colour;
        EXPECT_EQ(ramp[255], c.last) << c.colour;
    }
}

// The low word of the BIOS tick count (18.2 per second) picks the colour.
TEST(OpeningColour, ChosenByTheBiosClock) {
    struct Case {
        uint64_t ms;
        uint32_t colour;
    };
    for (Case c : {Case{0, 0}, {60, 1}, {115, 2}, {170, 3}, {225, 0}}) {
        boot();
        platform::machine().advance_to(c.ms * platform::NS_PER_MS);
        ASSERT_TRUE(opening_prepare());
        EXPECT_EQ(opening_state.colour_index, c.colour) << c.ms << " ms";
        EXPECT_EQ(opening_state.tunnel_colours[767],
                  [&] {
                      uint32_t ramp[256];
                      build_gradient(256, {0, 0, 0}, OPENING_COLOURS[c.colour], ramp);
                      return ramp[255];
                  }())
            << c.ms << " ms";
    }
}

TEST(OpeningMemory, TooLittleExtendedMemoryIsReported) {
    platform::Settings s;
    s.echo_console = false;
    s.high_memory_kib = 600;  // the first block fits, the tunnel's does not
    platform::boot(s);
    EXPECT_FALSE(opening_prepare());
}

TEST_F(Opening, ProductTableAndLogoAreInPlace) {
    const ProductTable& p = *opening_state.products;
    EXPECT_EQ(p(255, 255), 65'025);
    EXPECT_EQ(p(3, 7), 21);
    EXPECT_EQ(p(0, 200), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(opening_state.picture) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(opening_state.tunnel_map) % 16, 0u);
    EXPECT_EQ(std::memcmp(opening_state.logo_strip, data::LOGO.data(), LOGO_BYTES), 0);
}

TEST_F(Opening, WaveBaseCreepsTo122977In467Steps) {
    for (int i = 0; i < 466; ++i) opening_step(0, 10);
    EXPECT_EQ(opening_state.wave_base, 122'854);
    opening_step(0, 10);
    EXPECT_EQ(opening_state.wave_base, 122'977);
    for (int i = 0; i < 100; ++i) opening_step(1, 10);
    EXPECT_EQ(opening_state.wave_base, 122'977);
    EXPECT_EQ(opening_state.opening_flash, 0);
}

TEST_F(Opening, FlashBuildsFromRow62OfPosition1) {
    struct Case {
        uint32_t position, row;
        int32_t flash;
    };
    for (Case c : {Case{0, 62, 0}, {0, 63, 0}, {1, 61, 0}, {1, 62, 35}, {1, 63, 35}}) {
        opening_start();
        opening_step(c.position, c.row);
        EXPECT_EQ(opening_state.opening_flash, c.flash) << c.position << ":" << c.row;
    }
    opening_start();
    for (int i = 0; i < 7; ++i) opening_step(1, 63);
    EXPECT_EQ(opening_state.opening_flash, 245);
    opening_step(1, 63);
    EXPECT_EQ(opening_state.opening_flash, 255);
}

TEST_F(Opening, SpaceHeldFreezesTheSteps) {
    for (int i = 0; i < 10; ++i) opening_step(1, 62);
    const OpeningState before = opening_state;
    platform::KeyTable[platform::SCAN_SPACE].store(1);
    for (int i = 0; i < 50; ++i) opening_step(1, 63);
    EXPECT_EQ(opening_state.wave_base, before.wave_base);
    EXPECT_EQ(opening_state.opening_flash, before.opening_flash);
    EXPECT_EQ(opening_state.p0, before.p0);
    EXPECT_EQ(opening_state.p1, before.p1);
    EXPECT_EQ(opening_state.p2, before.p2);
    // Frames keep being drawn, and the same state draws the same frame.
    opening_draw(1, 63);
    Picture first;
    std::memcpy(first.data(), opening_state.picture, display::FRAME_BYTES);
    opening_draw(1, 63);
    EXPECT_EQ(std::memcmp(first.data(), opening_state.picture, display::FRAME_BYTES), 0);
    platform::KeyTable[platform::SCAN_SPACE].store(0);
    opening_step(1, 63);
    EXPECT_EQ(opening_state.wave_base, before.wave_base + 123);
}

// At the first frame every index is below 512: black but for the logo.
TEST_F(Opening, FirstFrameIsBlackButTheLogo) {
    opening_draw(0, 0);
    for (int i = 0; i < 320 * 240; ++i) {
        ASSERT_EQ(reinterpret_cast<const uint32_t*>(opening_state.picture)[i], 0u) << "pixel " << i;
    }
    opening_draw(0, 40);  // the logo dimly, gain 40 / 512
    int lit = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint32_t p = at(x, y);
            bool logo_row = y >= 113 && y < 127;
            if (!logo_row) {
                ASSERT_EQ(p, 0u) << x << ", " << y;
            }
            if (p) {
                ASSERT_TRUE((p & 0xFF) == (p >> 8 & 0xFF) && (p & 0xFF) == (p >> 16)) << "grey";
                ++lit;
            }
        }
    }
    EXPECT_GT(lit, 1'000);
}

// Once the edge has crept in: a dark centre, the colour towards the corners.
TEST_F(Opening, DarkCentreInsideTheGlow) {
    for (int i = 0; i < 467; ++i) opening_step(0, 0);
    opening_draw(0, 0);
    EXPECT_EQ(at(160, 120), 0u);
    EXPECT_EQ(at(160, 100), 0u);
    // Distances count 0.3 horizontally: the glow is an ellipse, widest across.
    for (auto [x, y] : {std::pair{0, 20}, {319, 20}, {0, 219}, {319, 219}, {160, 20}, {160, 219}}) {
        uint32_t p = at(x, y);
        EXPECT_GT(p >> 16, 40u) << x << ", " << y;            // red
        EXPECT_GT(p >> 16, p >> 8 & 0xFF) << x << ", " << y;  // colour 0 is red-brown
    }
    EXPECT_GT(at(0, 120) >> 16, 0u);
    EXPECT_GT(at(319, 120) >> 16, 0u);
    for (int x = 0; x < 320; ++x) {
        EXPECT_EQ(at(x, 19), 0u);
        EXPECT_EQ(at(x, 220), 0u);
    }
}

// The logo's gain is full from row 56 of position 1 on, as in position 2.
TEST_F(Opening, LogoGainIsFullFromRow56OfPosition1) {
    for (int i = 0; i < 300; ++i) opening_step(0, 0);
    auto draw = [](uint32_t position, uint32_t row) {
        opening_draw(position, row);
        return std::vector<uint8_t>(opening_state.picture, opening_state.picture + display::FRAME_BYTES);
    };
    std::vector<uint8_t> full = draw(2, 0);
    EXPECT_EQ(draw(1, 56), full);
    EXPECT_EQ(draw(1, 63), full);
    EXPECT_NE(draw(1, 55), full);
    EXPECT_NE(draw(0, 63), full);
}

TEST_F(Opening, FlashDrawsOnTheOpeningPicture) {
    for (int i = 0; i < 467; ++i) opening_step(0, 0);
    opening_draw(2, 0);
    std::vector<uint8_t> plain(opening_state.picture, opening_state.picture + display::FRAME_BYTES);
    opening_state.opening_flash = 140;
    opening_draw(2, 0);
    Picture expected;
    expected.bytes = plain;
    apply_flash(140, expected.data(), *opening_state.products);
    EXPECT_EQ(std::memcmp(expected.data(), opening_state.picture, display::FRAME_BYTES), 0);
}

constexpr uint64_t OPENING_HASH = 0xF084B5445A5C0899u;

// Frames of the opening from its start through the song's first orders,
// the logo's glow at every strength and the flash building up to full,
// pinned by one hash of them all.
TEST_F(Opening, FramesHash) {
    uint64_t h = authoring::HASH_START;
    for (uint32_t f = 0; f < 320; ++f) {
        const uint32_t position = f / 64, row = f % 64;
        opening_draw(position, row);
        h = authoring::hash_bytes({opening_state.picture, size_t(display::FRAME_BYTES)}, h);
        opening_step(position, row);
        opening_step(position, row);
    }
    EXPECT_GT(opening_state.opening_flash, 0);
    EXPECT_EQ(h, OPENING_HASH) << std::hex << h;
}

// ---- The phase on the virtual PC, with a song that moves one row every
// 120 ms (64 rows an order), driven by the timer service.

sound::PlayerState song;

void next_row() {
    uint32_t row = song.song_row.load() + 1;
    if (row == 64) {
        row = 0;
        song.song_position.store(song.song_position.load() + 1);
    }
    song.song_row.store(row);
}

constexpr uint64_t ROW_NS = 120 * platform::NS_PER_MS;
constexpr uint64_t FRAME_NS = 14'285'714;  // 70 Hz retrace

struct PhaseRun {
    uint64_t start_ns = 0, end_ns = 0;
    std::vector<platform::DisplayFrame> frames;  // every presented frame
};

PhaseRun run_phase(std::vector<platform::KeyEvent> keys, bool keep_frames = false) {
    boot(std::move(keys));
    EXPECT_TRUE(opening_prepare());
    display::video_mode_state = {};
    display::query_vesa_info();
    EXPECT_TRUE(display::find_vesa_mode(320, 240, 32, true));
    display::set_video_mode();
    platform::keyboard_install();
    song.song_position.store(0);
    song.song_row.store(0);
    sound::player_attach(&song, nullptr, nullptr);
    sound::timer_reset();
    sound::timer_install();
    // 8.333 Hz in 16.16.
    sound::timer_set_callback(next_row, uint32_t(65'536ull * platform::NS_PER_SECOND / ROW_NS));

    PhaseRun run;
    platform::machine().set_display_consumer(true);
    platform::machine().on_present = [&](const platform::DisplayFrame& f) {
        if (keep_frames) {
            run.frames.push_back(f);
        } else {
            run.frames.push_back({});
        }
    };
    run.start_ns = platform::machine().now();
    run_opening_phase();
    run.end_ns = platform::machine().now();

    platform::machine().on_present = nullptr;
    sound::timer_remove();
    sound::timer_reset();
    sound::player_attach(nullptr, nullptr, nullptr);
    platform::keyboard_remove();
    return run;
}

double mean_brightness(const platform::DisplayFrame& f) {
    double sum = 0;
    for (int y = 20; y < 220; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint32_t p = f.pixels[size_t(y) * f.width + x];
            sum += (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
        }
    }
    return sum / (3 * 320 * 200);
}

TEST(OpeningPhase, PlaysUntilTheThirdOrder) {
    PhaseRun run = run_phase({}, true);
    EXPECT_EQ(song.song_position.load(), 2u);
    // Two orders of 64 rows at 120 ms, ended at the first frame after.
    const uint64_t length = run.end_ns - run.start_ns;
    EXPECT_GE(length, 128 * ROW_NS);
    EXPECT_LE(length, 128 * ROW_NS + FRAME_NS + platform::NS_PER_MS);
    EXPECT_EQ(opening_state.wave_base, 122'977);
    EXPECT_EQ(opening_state.opening_flash, 255);
    ASSERT_GT(run.frames.size(), 1'000u);  // one per retrace, 15.4 s at 70 Hz
    EXPECT_LE(run.frames.size(), 1'077u);
    // Black at the start, dim in position 0, brighter as the flash builds
    // over the last two rows.
    EXPECT_EQ(mean_brightness(run.frames[0]), 0.0);
    EXPECT_LT(mean_brightness(run.frames[70 * 6]), 40.0);
    const double before_flash = mean_brightness(run.frames[size_t(70 * 15.0)]);
    EXPECT_GT(mean_brightness(run.frames.back()), before_flash * 1.3);

    // Pictures to look at: build/look/opening_<seconds>.png.
    for (double seconds : {0.5, 3.0, 6.5, 8.0, 10.5, 12.0, 14.0, 15.0, 15.2}) {
        size_t i = std::min(run.frames.size() - 1, size_t(seconds * 70));
        char name[64];
        std::snprintf(name, sizeof name, "opening_%04.1fs.png", seconds);
        const platform::DisplayFrame& f = run.frames[i];
        effects_test::write_picture_png(name, reinterpret_cast<const uint8_t*>(f.pixels.data()), f.width,
                                        f.height);
    }
}

TEST(OpeningPhase, EscapeRule) {
    // Frame ends (and Escape checks) fall at the start of each retrace.
    const uint64_t frame_210 = 210 * FRAME_NS;
    struct Case {
        const char* name;
        std::vector<platform::KeyEvent> keys;
        bool ends_early;
    };
    const Case cases[] = {
        {"held", {{frame_210 + 2 * platform::NS_PER_MS, platform::SCAN_ESCAPE, true, true}}, true},
        {"pressed and released between two frames",
         {{frame_210 + 2 * platform::NS_PER_MS, platform::SCAN_ESCAPE, true},
          {frame_210 + 6 * platform::NS_PER_MS, platform::SCAN_ESCAPE, false}},
         false},
        {"held under a key pressed after it",
         {{frame_210 + 2 * platform::NS_PER_MS, platform::SCAN_ESCAPE, true, true},
          {frame_210 + 5 * platform::NS_PER_MS, platform::SCAN_A, true, true}},
         false},
    };
    for (const Case& c : cases) {
        PhaseRun run = run_phase(c.keys);
        if (c.ends_early) {
            EXPECT_EQ(song.song_position.load(), 0u) << c.name;
            EXPECT_GT(run.end_ns, frame_210 + 2 * platform::NS_PER_MS) << c.name;
            EXPECT_LE(run.end_ns, frame_210 + FRAME_NS + platform::NS_PER_MS) << c.name;
        } else {
            EXPECT_EQ(song.song_position.load(), 2u) << c.name;
        }
    }
}

}  // namespace
