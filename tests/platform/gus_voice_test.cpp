// The GF1 / InterWave synthesizer: address registers and pitch, loops and
// their seams, 8- and 16-bit data, the volume law and its ramps, pan, active
// voices and the output rate, the InterWave's enhanced mode, reset and line
// output, the determinism of the output clock and its place in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cli/files.h"
#include "gus_card.h"
#include "platform/host/audio_convert.h"

namespace {

using namespace gus_test;

constexpr uint64_t SECOND_NS = 1'000'000'000;

// A card with a looping 16-bit sine (period 32 frames, four periods) at DRAM 0.
struct SineCard : Card {
    explicit SineCard(const GusSettings& s, int voices = 14) : Card(s) {
        if (gus.interwave()) {
            init_interwave();
        } else {
            init_gf1(voices);
        }
        load16(0, sine16(32, 4));
    }
    Note sine(uint16_t frequency) const {
        Note n;
        n.loop_end = 128;
        n.frequency = frequency;
        n.flags = 0x0C;  // 16-bit, loop
        return n;
    }
};

TEST(GusVoice, AddressRegistersHoldTwentyBitsAndNineFractionBits) {
    Card card(gf1());
    card.init_gf1();
    card.select(5);
    card.reg16(0x0A, address_high(0xABCDE));
    card.reg16(0x0B, address_low(0xABCDE, 0x1FF));
    EXPECT_EQ(card.get16(0x8A), 0x1579);
    EXPECT_EQ(card.get16(0x8B), ((0xABCDE << 9) | 0x1FF) & 0xFFFF);
    // The loop bounds keep four of the nine fraction bits.
    card.reg16(0x03, address_low(0x12345, 0x1FF));
    EXPECT_EQ(card.get16(0x83), address_low(0x12345, 0x1E0));
    // The frequency control value is added to the position every frame in
    // 1/512 of a sample; its bit 0 is not used.
    Card::Note n;
    n.start = 0x100;
    n.loop_end = 0x8000;
    n.frequency = 221;
    card.start(5, n);
    card.run(100);
    card.select(5);
    uint32_t position = uint32_t(card.get16(0x8A)) << 16 | card.get16(0x8B);
    EXPECT_EQ(position, 0x100u * 512 + 100 * 110);
}

TEST(GusVoice, FrequencyControlIsTheStepPerOutputFrame) {
    struct Case {
        int voices;
        uint16_t fc;
        double rate;
    };
    // A 32-frame sine played at step fc/1024 sounds at rate × step / 32.
    for (Case c : {Case{16, 221, 38587.5}, Case{16, 220, 38587.5}, Case{14, 1024, 44100},
                   Case{32, 2048, 19293.75}, Case{20, 333, 30870}}) {
        SineCard card(gf1(), c.voices);
        ASSERT_DOUBLE_EQ(card.gus.output_rate(), c.rate);
        card.start(0, card.sine(c.fc));
        auto out = left_of(card.run(uint64_t(c.rate)));
        double expected = c.rate * (c.fc >> 1) / 512.0 / 32.0;
        EXPECT_NEAR(zero_crossing_hz(out, c.rate), expected, expected * 2e-4)
            << c.voices << " voices, FC " << c.fc;
    }
}

TEST(GusVoice, Bit0OfTheFrequencyControlChangesNothing) {
    SineCard a(gf1(), 16), b(gf1(), 16);
    a.start(0, a.sine(221));
    b.start(0, b.sine(220));
    EXPECT_EQ(left_of(a.run(5000)), left_of(b.run(5000)));
}

// The largest change between neighbouring frames: a loop seam that jumps
// shows as a step far above what the waveform's own slope gives.
int largest_step(const std::vector<int16_t>& s) {
    int d = 0;
    for (size_t i = 1; i < s.size(); ++i) d = std::max(d, std::abs(s[i] - s[i - 1]));
    return d;
}

TEST(GusVoice, ForwardLoopSeamsAreSmooth) {
    for (uint16_t fc : {uint16_t(221), uint16_t(1024), uint16_t(1500)}) {
        SineCard card(gf1(), 16);
        Card::Note n = card.sine(fc);
        n.loop_start = 32;  // loop over periods 1..3 after playing period 0
        card.start(0, n);
        auto out = left_of(card.run(20000));
        double step = (fc >> 1) / 512.0;
        double slope = 30000 * 2 * M_PI / 32 * 0.998;
        EXPECT_LE(largest_step(out), int(slope * step * 1.02) + 4) << "FC " << fc;
        EXPECT_GT(peak(out), 29000);
    }
}

TEST(GusVoice, BidirectionalLoopTurnsWithoutAStep) {
    Card card(gf1());
    card.init_gf1(16);
    std::vector<int16_t> ramp;
    for (int i = 0; i <= 65; ++i) ramp.push_back(int16_t(-20000 + 625 * std::min(i, 64)));
    card.load16(0, ramp);
    Card::Note n;
    n.loop_end = 64;
    n.frequency = 221;
    n.flags = 0x1C;  // 16-bit, loop, bidirectional
    card.start(0, n);
    auto out = left_of(card.run(3000));
    double step = 110 / 512.0;
    EXPECT_LE(largest_step(out), int(625 * 0.998 * step) + 4);
    // A triangle: one sweep of 64 samples takes 64 / step frames.
    int turns = 0, last = 0;
    for (size_t i = 1; i < out.size(); ++i) {
        int d = out[i] - out[i - 1];
        if (d == 0) continue;
        if (last != 0 && (d > 0) != (last > 0)) ++turns;
        last = d;
    }
    EXPECT_NEAR(turns, 3000 * step / 64, 1.0);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 19700);
    EXPECT_LT(*std::min_element(out.begin(), out.end()), -19700);
}

TEST(GusVoice, AVoiceWithoutLoopStopsAtItsEndAndHoldsThatSample) {
    Card card(gf1());
    card.init_gf1();
    std::vector<int8_t> data(10, 100);
    data.push_back(50);  // the frame after the end
    card.load8(0x2000, data);
    Card::Note n;
    n.start = 0x2000;
    n.loop_start = 0x2000;
    n.loop_end = 0x200A;
    n.volume = 0xF000;  // gain 1/2
    card.start(3, n);
    auto out = left_of(card.run(30));
    EXPECT_EQ(out[0], 100 * 256 / 2);
    EXPECT_EQ(out[9], 100 * 256 / 2);
    for (int i = 10; i < 30; ++i) EXPECT_EQ(out[size_t(i)], 50 * 256 / 2) << i;
    card.select(3);
    EXPECT_EQ(card.get8(0x80) & 0x01, 0x01);
    EXPECT_EQ(card.get16(0x8B), address_low(0x200A));
}

TEST(GusVoice, SixteenBitDataKeepsItsBankOnTheGf1AndIsByteAddressHalvedInEnhancedMode) {
    struct Case {
        const char* name;
        GusSettings settings;
        uint32_t byte_address;
        uint32_t register_address;
        uint32_t decoy;  // where the other translation would look
    };
    const Case cases[] = {
        {"GF1, bank 1", gf1(), 0x4000A, 0x40005, 0x8000A},
        {"GF1, bank 3", gf1(), 0xC0010, 0xC0008, 0x80010},
        {"InterWave", interwave(1024), 0x9000A, 0x48005, 0x5000A},
    };
    for (const Case& c : cases) {
        Card card(c.settings);
        if (card.gus.interwave()) {
            card.init_interwave();
        } else {
            card.init_gf1();
        }
        card.load16(c.byte_address, {12000, 12000});
        card.load16(c.decoy, {-5000, -5000});
        Card::Note n;
        n.start = n.loop_start = c.register_address;
        n.loop_end = c.register_address + 1;
        n.flags = 0x0C;
        n.volume = 0xF000;
        card.start(0, n);
        auto out = left_of(card.run(8));
        EXPECT_EQ(out[4], 6000) << c.name;
    }
}

TEST(GusVoice, EightBitDataIsSignedAndInterpolated) {
    Card card(gf1());
    card.init_gf1();
    card.load8(0x100, {-100, 100, -100});
    Card::Note n;
    n.start = n.loop_start = 0x100;
    n.loop_end = 0x102;
    n.frequency = 256;  // a quarter of a sample per frame
    n.volume = 0xF000;
    n.flags = 0x08;
    card.start(0, n);
    auto out = left_of(card.run(8));
    std::vector<int16_t> want = {-12800, -6400, 0, 6400, 12800, 6400, 0, -6400};
    EXPECT_EQ(out, want);
}

// A constant sample at full pan left shows the gain of a volume.
std::vector<AudioFrame> dc_at(Card& card, uint16_t volume, uint8_t pan, int16_t value = 16384,
                              int frames = 4) {
    card.load16(0, {value, value, value});
    Card::Note n;
    n.loop_end = 1;
    n.flags = 0x0C;
    n.volume = volume;
    n.pan = pan;
    card.start(0, n);
    card.take();
    return card.run(uint64_t(frames));
}

TEST(GusVoice, VolumeIsFourBitsOfExponentAndEightOfMantissa) {
    struct Case {
        uint16_t volume12;
        int16_t out;  // from a sample of 16384
    };
    // gain = (256 + mantissa) × 2^exponent / 2^24
    for (Case c : {Case{0xFFF, 16352}, Case{0xF00, 8192}, Case{0xF80, 12288}, Case{0xE00, 4096},
                   Case{0xE80, 6144}, Case{0x800, 64}, Case{0x000, 0}}) {
        Card card(gf1());
        card.init_gf1();
        auto out = dc_at(card, uint16_t(c.volume12 << 4), 0);
        EXPECT_EQ(out.back().left, c.out) << std::hex << c.volume12;
    }
}

TEST(GusVoice, PanPositionsRunFromLeftOnlyToRightOnlyAtConstantPower) {
    std::array<AudioFrame, 16> at{};
    for (int p = 0; p < 16; ++p) {
        Card card(gf1());
        card.init_gf1();
        at[size_t(p)] = dc_at(card, 0xF000, uint8_t(p)).back();
    }
    EXPECT_EQ(at[0].left, 8192);
    EXPECT_EQ(at[0].right, 0);
    EXPECT_EQ(at[15].left, 0);
    EXPECT_EQ(at[15].right, 8192);
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(at[size_t(p)].left, at[size_t(15 - p)].right) << p;
        double power = double(at[size_t(p)].left) * at[size_t(p)].left +
                       double(at[size_t(p)].right) * at[size_t(p)].right;
        EXPECT_NEAR(std::sqrt(power), 8192, 3) << p;
        if (p > 0) {
            EXPECT_LT(at[size_t(p)].left, at[size_t(p - 1)].left) << p;
        }
    }
}

TEST(GusVoice, VoicesAddUpAndSaturate) {
    Card card(gf1());
    card.init_gf1();
    card.load16(0x1000, {30000, 30000, -30000, -30000});
    for (int v = 0; v < 4; ++v) {
        Card::Note n;
        n.start = n.loop_start = v < 2 ? 0x800 : 0x802;
        n.loop_end = n.start + 1;
        n.flags = 0x0C;
        n.frequency = 0;
        n.volume = 0xF000;
        card.start(v, n);
    }
    EXPECT_EQ(card.run(2).back().left, 0);  // 2 × 15000 - 2 × 15000
    card.select(0);
    card.reg16(0x09, 0xFFF0);
    card.select(1);
    card.reg16(0x09, 0xFFF0);
    card.select(2);
    card.reg16(0x09, 0);
    card.select(3);
    card.reg16(0x09, 0);
    EXPECT_EQ(card.run(1).back().left, 32767);
    EXPECT_EQ(card.frames.back().right, 0);
    for (int v = 0; v < 4; ++v) {
        card.select(v);
        card.reg16(0x09, v < 2 ? 0 : 0xFFF0);
    }
    EXPECT_EQ(card.run(1).back().left, -32768);
}

TEST(GusVoice, TheLineOutputCarriesThirteenSixteenthsOfTheSumAndSaturatesAfterIt) {
    GusSettings board;  // the board as the virtual PC fits it
    EXPECT_EQ(board.line_out_sixteenths, 13);
    Card card(board);
    card.init_gf1();
    // Gain 1/2, full left: 8,192 of a sample of 16,384, at 13/16.
    EXPECT_EQ(dc_at(card, 0xF000, 0).back().left, 6656);
    EXPECT_EQ(card.gus.full_scale_samples(), 0u);
    // One voice at the top volume never reaches full scale on its own...
    card.load16(0x1000, {32767, 32767});
    Card::Note n;
    n.start = n.loop_start = 0x800;
    n.loop_end = 0x801;
    n.flags = 0x0C;
    n.frequency = 0;
    card.start(1, n);
    card.select(0);
    card.reg16(0x09, 0);
    EXPECT_EQ(card.run(2).back().left, 26571);  // 32,767 × 4,095's gain (511/512) × 13/16
    EXPECT_EQ(card.gus.full_scale_samples(), 0u);
    // ... two do, and the sum saturates once, after the level.
    card.start(2, n);
    EXPECT_EQ(card.run(2).back().left, 32767);
    EXPECT_EQ(card.gus.full_scale_samples(), 2u) << "the left values of two frames";
}

// ---------------------------------------------------------------- ramps

struct RampCard : Card {
    RampCard() : Card(gf1()) {
        init_gf1(16);
        load16(0, {0, 0});
        Note n;
        n.loop_end = 1;
        n.flags = 0x0C;
        n.frequency = 0;
        start(0, n);
    }
    uint16_t volume() {
        select(0);
        return uint16_t(get16(0x89) >> 4);
    }
    bool stopped() {
        select(0);
        return get8(0x8D) & 0x01;
    }
    // As the driver ramps: the bound of the direction, the rate, the control.
    void ramp(uint16_t from12, uint8_t bound, uint8_t rate, bool down) {
        select(0);
        reg8(0x0D, 3);
        reg16(0x09, uint16_t(from12 << 4));
        reg8(down ? 0x07 : 0x08, bound);
        reg8(0x06, rate);
        reg8(0x0D, down ? 0x40 : 0x00);
    }
};

TEST(GusVoice, VolumeRampReachesItsBoundInTheExpectedFramesAndStops) {
    struct Case {
        uint16_t from;
        uint8_t bound;
        uint8_t rate;
        bool down;
        uint64_t frames;
    };
    const Case cases[] = {
        {0x400, 0xE1, 41, false, 63},              // (0xE10 - 0x400) / 41, rounded up
        {0x400, 0xE1, 0x40 | 41, false, 63 * 8},   // an update every 8th frame
        {0xFF0, 0x40, 63, true, 49},               // (0xFF0 - 0x400) / 63, rounded up
        {0xF00, 0xF1, 0xC0 | 1, false, 16 * 512},  // an update every 512th frame
        {0x800, 0x7F, 1, true, 16},
    };
    for (const Case& c : cases) {
        RampCard card;
        card.ramp(c.from, c.bound, c.rate, c.down);
        card.run(c.frames - 1);
        EXPECT_NE(card.volume(), c.bound << 4) << c.frames;
        EXPECT_FALSE(card.stopped()) << c.frames;
        card.run(1);
        EXPECT_EQ(card.volume(), c.bound << 4) << c.frames;
        EXPECT_TRUE(card.stopped()) << c.frames;
        card.run(600);
        EXPECT_EQ(card.volume(), c.bound << 4) << c.frames;
    }
}

TEST(GusVoice, ARampThatStartsAtOrBeyondItsBoundStopsAtOnceWithoutAJump) {
    struct Case {
        const char* name;
        uint16_t from;
        uint8_t stale_start, stale_end;  // both bounds, as left by earlier ramps
        bool down;
    };
    const Case cases[] = {
        {"up, end bound below", 0xE00, 0x40, 0x40, false},
        {"up, end bound equal", 0xE10, 0x40, 0xE1, false},
        {"down, start bound above", 0x400, 0xF1, 0xF1, true},
        {"down, start bound equal", 0x400, 0x40, 0xF1, true},
    };
    for (const Case& c : cases) {
        RampCard card;
        card.select(0);
        card.reg8(0x07, c.stale_start);
        card.reg8(0x08, c.stale_end);
        card.reg16(0x09, uint16_t(c.from << 4));
        card.reg8(0x06, 63);
        card.reg8(0x0D, c.down ? 0x40 : 0x00);
        EXPECT_TRUE(card.stopped()) << c.name;
        card.run(100);
        EXPECT_EQ(card.volume(), c.from) << c.name;
    }
}

TEST(GusVoice, OnlyTheBoundOfTheRampsDirectionCounts) {
    // Inverted bounds (start above end): a falling ramp heads for the start
    // bound and ignores the end; a rising one heads for the end bound.
    RampCard card;
    card.select(0);
    card.reg8(0x08, 0x40);
    card.ramp(0xF00, 0xE0, 16, true);
    card.run(16);
    EXPECT_EQ(card.volume(), 0xE00);
    EXPECT_TRUE(card.stopped());
    card.select(0);
    card.reg8(0x07, 0xF8);
    card.ramp(0xE00, 0xE8, 16, false);
    card.run(8);
    EXPECT_EQ(card.volume(), 0xE80);
    EXPECT_TRUE(card.stopped());
}

TEST(GusVoice, MovingTheBoundBehindARunningRampStopsItWhereItIs) {
    RampCard card;
    card.ramp(0x400, 0xF0, 8, false);
    card.run(10);
    EXPECT_EQ(card.volume(), 0x400 + 80);
    card.select(0);
    card.reg8(0x08, 0x40);
    card.run(5);
    EXPECT_EQ(card.volume(), 0x400 + 80);
    EXPECT_TRUE(card.stopped());
}

// ---------------------------------------------------------------- voices and rate

TEST(GusVoice, ActiveVoicesSetTheOutputRate) {
    struct Case {
        uint8_t reg;
        double rate;
    };
    for (Case c : {Case{0xCD, 44100}, Case{0xCF, 38587.5}, Case{0xDF, 19293.75}, Case{0xD7, 25725},
                   Case{0xC0, 44100}, Case{0xFF, 19293.75}}) {
        Card card(gf1());
        card.reset_pulse();
        card.reg8(Gus::ACTIVE_VOICES, c.reg);
        EXPECT_DOUBLE_EQ(card.gus.output_rate(), c.rate) << std::hex << int(c.reg);
        card.run_ns(SECOND_NS);
        EXPECT_EQ(card.frames.size(), uint64_t(c.rate)) << std::hex << int(c.reg);
        EXPECT_DOUBLE_EQ(card.audio.rate(), c.rate);
    }
}

TEST(GusVoice, OnlyTheActiveVoicesSound) {
    struct Case {
        int active;
        int voice;
        bool sounds;
    };
    for (Case c : {Case{14, 13, true}, Case{14, 14, false}, Case{16, 15, true}, Case{16, 16, false},
                   Case{32, 31, true}}) {
        SineCard card(gf1(), c.active);
        card.start(c.voice, card.sine(1024));
        EXPECT_EQ(peak(left_of(card.run(500))) > 20000, c.sounds) << c.active << "/" << c.voice;
    }
}

TEST(GusVoice, InterwaveInEnhancedModeSoundsAllVoicesAt44100) {
    // The driver never writes the active voices on an InterWave: enhanced
    // mode alone must sound voice 15 (channel 0 of a 16-channel module).
    for (int voice : {0, 15, 31}) {
        SineCard card(interwave(1024));
        EXPECT_DOUBLE_EQ(card.gus.output_rate(), 44100);
        card.start(voice, card.sine(221));
        auto out = left_of(card.run(44100));
        EXPECT_GT(peak(out), 29000) << voice;
        EXPECT_NEAR(zero_crossing_hz(out, 44100), 44100 * 110 / 512.0 / 32, 0.05) << voice;
    }
}

TEST(GusVoice, InterwaveDeactivatedVoicesAndCompatibleModeAreSilent) {
    {
        SineCard card(interwave(1024));
        card.select(15);
        card.reg8(0x15, 0x02);
        card.start(15, card.sine(1024));
        EXPECT_EQ(peak(left_of(card.run(500))), 0);
    }
    {
        // Without enhanced mode the InterWave runs as a GF1: 14 voices.
        SineCard card(interwave(1024));
        card.reg8(Gus::GLOBAL_MODE, 0);
        EXPECT_DOUBLE_EQ(card.gus.output_rate(), 44100);
        card.start(15, card.sine(1024));
        EXPECT_EQ(peak(left_of(card.run(500))), 0);
        card.start(13, card.sine(1024));
        EXPECT_GT(peak(left_of(card.run(500))), 20000);
    }
}

TEST(GusVoice, ResetDacAndLineOutputGateTheOutput) {
    SineCard card(gf1(), 14);
    card.start(0, card.sine(1024));
    EXPECT_GT(peak(left_of(card.run(200))), 20000);
    card.take();
    card.out8(Gus::MIX_CONTROL, Gus::MIX_LINE_OUT_OFF);
    EXPECT_EQ(peak(left_of(card.run(200))), 0);
    card.take();
    card.out8(Gus::MIX_CONTROL, 0);
    card.reg8(Gus::RESET, Gus::RESET_RUN);  // DAC off
    EXPECT_EQ(peak(left_of(card.run(200))), 0);
    card.take();
    // Held in reset the synthesizer stops: no frames, and its voices come
    // back stopped and silent.
    card.reg8(Gus::RESET, 0);
    card.run_ns(10'000'000);
    EXPECT_TRUE(card.frames.empty());
    card.reg8(Gus::RESET, 7);
    card.select(0);
    EXPECT_EQ(card.get8(0x80) & 0x03, 0x03);
    EXPECT_EQ(card.get16(0x89), 0);
    card.run_ns(10'000'000);
    EXPECT_EQ(card.frames.size(), 441u);
    EXPECT_EQ(peak(left_of(card.frames)), 0);
}

TEST(GusVoice, OutputIsTheSameHoweverTimeIsStepped) {
    auto program = [](Card& card) {
        card.init_gf1(16);
        card.load16(0, sine16(32, 4));
        Card::Note n;
        n.loop_end = 128;
        n.frequency = 333;
        n.flags = 0x0C;
        n.volume = 0x4000;
        card.start(2, n);
        card.select(2);
        card.reg8(0x08, 0xF0);
        card.reg8(0x06, 0x40 | 5);
        card.reg8(0x0D, 0x00);
    };
    Card even(gf1()), uneven(gf1());
    program(even);
    program(uneven);
    for (int i = 0; i < 200; ++i) even.run_ns(1'000'000);
    uint64_t t = 0;
    for (uint64_t step = 1; t < 200'000'000; step = step * 7919 % 3'000'001 + 1) {
        t = std::min<uint64_t>(t + step, 200'000'000);
        uneven.now_ns = t;
        uneven.gus.advance(t);
    }
    uneven.collect();
    EXPECT_EQ(even.frames.size(), uint64_t(38587.5 * 0.2));
    ASSERT_EQ(even.frames.size(), uneven.frames.size());
    EXPECT_TRUE(
        std::equal(even.frames.begin(), even.frames.end(), uneven.frames.begin(),
                   [](AudioFrame a, AudioFrame b) { return a.left == b.left && a.right == b.right; }));
}

// ---------------------------------------------------------------- place in virtual time

TEST(GusVoice, ARecordingPutsANoteAtTheFrameOfTheTimeItStarted) {
    // The card leaves reset at 0.7 s (as a program probes it after its
    // start-up), changes its rate, and starts a loud square at a known time;
    // in the 44,100 Hz recording the note begins at that time's frame.
    struct Case {
        const char* name;
        GusSettings settings;
        int voices;  // GF1 active voices; the InterWave runs enhanced
    };
    const Case cases[] = {{"GF1, 14 voices", gf1(), 14},
                          {"GF1, 16 voices", gf1(), 16},
                          {"GF1, 32 voices", gf1(), 32},
                          {"InterWave", interwave(), 0}};
    const std::string path = testing::TempDir() + "gus_placement_" + std::to_string(::getpid()) + ".wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Card card(c.settings);
        card.now_ns = 700'000'000;
        card.gus.advance(card.now_ns);
        if (c.voices) {
            card.init_gf1(c.voices);
        } else {
            card.init_interwave();
        }
        // 64 frames of a square, ±100 (8-bit), looping.
        std::vector<int8_t> square(65);
        for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 32) % 2 ? -100 : 100;
        card.load8(16, square);
        platform::host::WavRecorder wav;
        std::string error;
        ASSERT_TRUE(wav.open(path, error)) << error;
        auto run_to = [&](uint64_t ns) {
            for (uint64_t t = card.now_ns; t < ns;) {
                t = std::min(ns, t + 1'000'000);
                card.now_ns = t;
                card.gus.advance(t);
                wav.add_all(card.audio);
            }
        };
        const uint64_t note_ns = 1'234'567'000;
        run_to(note_ns);
        Card::Note n;
        n.start = 16;
        n.loop_start = 16;
        n.loop_end = 16 + 64;
        n.frequency = 1024 / 8;  // an eighth of a frame per output frame: a low square
        n.flags = 0x08;
        card.start(3, n);
        run_to(1'500'000'000);
        ASSERT_TRUE(wav.finish(1'500'000'000, error)) << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(cli::read_file(path, bytes, error)) << error;
        const size_t frames = (bytes.size() - 44) / 4;
        ASSERT_EQ(frames, 66'150u) << "1.5 s";
        size_t onset = frames;
        for (size_t i = 0; i < frames && onset == frames; ++i) {
            if (std::abs(int16_t(bytes[44 + 4 * i] | bytes[45 + 4 * i] << 8)) > 100 * 256 / 2) onset = i;
        }
        // The writes reach the card's next frame, whose time lies up to one
        // of its frames before the writes; the conversion moves the edge by
        // up to an output frame more.
        const double due = double(note_ns) * 44'100 / 1e9;  // 54,444.4
        EXPECT_NEAR(double(onset), due, 44'100 / card.gus.output_rate() + 1);
    }
    std::remove(path.c_str());
}

}  // namespace

namespace {

using namespace platform::gus;

// The synthesizer takes a voice's frames in runs where its volume holds
// and no loop bound is met: a run gives the sums and leaves the voice as
// the chip's frame-by-frame rounds of sample, step and ramp do, whatever the
// loop mode, direction, data width and addressing, at steps that land on a
// bound exactly and at positions about to meet one.
TEST(GusVoiceRuns, RunsOfFramesMatchTheChipsFrameByFrameRounds) {
    std::vector<uint8_t> memory(1u << 20);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 2'654'435'761u >> 24);
    std::array<int32_t, 64> blocks;
    blocks.fill(-1);
    // Blocks out of order, so that no block follows on from the one below it
    // in memory; the fourth is absent and reads 0xFF.
    blocks[0] = 2 << 18;
    blocks[1] = 0;
    blocks[2] = 1 << 18;
    const DramView dram{memory.data(), blocks.data(), 0xFFFFF};

    constexpr uint32_t START = 100 << 9, END = 612 << 9;  // a 512-frame loop
    struct Case {
        const char* name;
        uint8_t control;
        uint16_t frequency;
        uint32_t position;
        uint8_t ramp_control;
        bool enhanced;
        uint32_t moved = 0;  // the loop and the position moved up by this many frames
    };
    const Case cases[] = {
        {"forward loop, a step that lands on the end", LOOP, 2'048, START, HALTED, false},
        {"forward loop, fine step", LOOP, 1'001, START + 77, HALTED, false},
        {"forward loop, about to meet the end", LOOP, 3'000, END - 1, HALTED, false},
        {"bidirectional, landing on both ends", LOOP | BIDIRECTIONAL, 2'048, START, HALTED, false},
        {"bidirectional downwards", LOOP | BIDIRECTIONAL | DECREASING, 1'500, END - 300, HALTED, false},
        {"decreasing forward loop", LOOP | DECREASING, 2'048, END, HALTED, false},
        {"no loop: stops at the end", 0, 4'096, START, HALTED, false},
        {"no loop, downwards", DECREASING, 2'222, START + 5'000, HALTED, false},
        {"halted: holds its sample", HALTED, 2'048, START + 300, HALTED, false},
        {"stopped at its end, step 0", LOOP, 0, END, HALTED, false},
        {"16-bit forward loop", DATA_16BIT | LOOP, 2'048, START, HALTED, false},
        {"16-bit bidirectional, enhanced", DATA_16BIT | LOOP | BIDIRECTIONAL, 3'333, START, HALTED, true},
        {"8-bit enhanced", LOOP, 1'024, START + 1, HALTED, true},
        {"rollover runs past the end", LOOP, 2'048, END - 4'096, ROLLOVER | HALTED, false},
        {"ramping up", LOOP, 2'048, START, 0, false},
        {"ramping down, looped", LOOP, 1'777, START, DECREASING | LOOP, false},
        {"past the top of the address counter", 0, 60'000, 0x1FFF'F000, HALTED, false},
        {"8-bit across a 256 KB block", LOOP, 1'300, START, HALTED, false, 0x3'FF00 - 100},
        {"16-bit across the half of a bank", DATA_16BIT | LOOP, 1'300, START, HALTED, false, 0x1'FF00 - 100},
        {"16-bit across a bank", DATA_16BIT | LOOP, 1'300, START, HALTED, false, 0x3'FF00 - 100},
        {"a loop that ends at a block's end", LOOP, 600, START, HALTED, false, 0x4'0000 - 612},
        {"into the absent block", LOOP | BIDIRECTIONAL, 1'300, START, HALTED, false, 0xB'FF00 - 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Voice v;
        v.control = c.control;
        v.frequency = c.frequency;
        v.loop_start = START + (c.moved << 9);
        // A loop end left high by enhanced addressing: the GF1's counter wraps first.
        v.loop_end = c.position > END + 4'096 ? 0x7FFF'FFFF : END + (c.moved << 9);
        v.position = c.position + (c.moved << 9);
        v.ramp_control = c.ramp_control;
        v.ramp_rate = 0x45;  // every 8 frames by 5
        v.ramp_start = 0x40;
        v.ramp_end = 0xE0;
        v.volume = 0x900;
        v.pan = 3;
        v.upper_address = 0;
        Voice frame_by_frame = v, runs = v;
        for (uint32_t n : {1u, 7u, 300u, 512u, 513u, 2'000u}) {
            SCOPED_TRACE(testing::Message() << "a run of " << n);
            std::vector<int64_t> left(n), right(n), run_left(n), run_right(n);
            for (uint32_t k = 0; k < n; ++k) {
                const int64_t s = frame_by_frame.sample(dram, c.enhanced);
                const int64_t gain = VOLUME_GAIN[frame_by_frame.volume];
                left[k] += s * ((gain * PAN_LEFT_GAIN[frame_by_frame.pan]) >> PAN_GAIN_BITS);
                right[k] += s * ((gain * pan_right_gain(frame_by_frame.pan)) >> PAN_GAIN_BITS);
                frame_by_frame.step_position(c.enhanced);
                frame_by_frame.step_ramp();
            }
            runs.render(dram, c.enhanced, true, run_left.data(), run_right.data(), n);
            EXPECT_EQ(run_left, left);
            EXPECT_EQ(run_right, right);
            EXPECT_EQ(runs.position, frame_by_frame.position);
            EXPECT_EQ(runs.control, frame_by_frame.control);
            EXPECT_EQ(runs.volume, frame_by_frame.volume);
            EXPECT_EQ(runs.ramp_control, frame_by_frame.ramp_control);
            EXPECT_EQ(runs.ramp_clock, frame_by_frame.ramp_clock);
        }
        // Silent (the DAC off): the voice moves on all the same.
        Voice quiet = runs;
        std::vector<int64_t> none(700);
        quiet.render(dram, c.enhanced, false, none.data(), none.data(), 700);
        for (int k = 0; k < 700; ++k) {
            runs.step_position(c.enhanced);
            runs.step_ramp();
        }
        EXPECT_EQ(quiet.position, runs.position);
        EXPECT_EQ(quiet.control, runs.control);
        EXPECT_EQ(std::count(none.begin(), none.end(), 0), 700);
    }
}

}  // namespace
