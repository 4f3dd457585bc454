// The GUS driver's sample memory: placement in the GF1's banks, the
// InterWave's memory configuration and upload, thinning when memory is
// short, and what the card then plays.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

#include "gus_fixture.h"

namespace sound_test {
namespace {

constexpr uint32_t BANK = GUS_BANK_BYTES;

SongSample plain_sample(uint32_t frames, uint8_t flags = 0, uint32_t loop_start = 0) {
    SongSample s;
    s.flags = flags;
    s.loop_start = loop_start;
    for (uint32_t i = 0; i < frames; ++i) {
        int v = int((i * 37u + i / 251u) % 256u) - 128;
        s.frames.push_back(int16_t((flags & SAMPLE_16BIT) ? v * 256 + int(i % 199u) : v));
    }
    return s;
}

SongSample sine8(uint32_t period, uint32_t periods, double amplitude = 120) {
    SongSample s = sine_sample(period, periods, amplitude);
    s.flags = SAMPLE_LOOP;
    return s;
}

// The frame `k` of a sample as an interpolating reader sees it: past the
// end, the guard frames.
int16_t frame_of(const SongSample& s, uint32_t k) {
    uint32_t n = uint32_t(s.frames.size());
    if (k < n) return s.frames[k];
    // A forward loop goes on with its start, a ping-pong loop mirrors back
    // from its last frame, a sample without a loop falls silent.
    if (!(s.flags & SAMPLE_LOOP)) return 0;
    if (!(s.flags & SAMPLE_PINGPONG)) return s.frames[s.loop_start + (k - n) % (n - s.loop_start)];
    return s.frames[std::max<int64_t>(int64_t(n) - 1 - (k - n), s.loop_start)];
}
// The byte a sample keeps for frame `k` when stored as 8-bit data.
uint8_t byte_of(const SongSample& s, uint32_t k) {
    int16_t f = frame_of(s, k);
    return (s.flags & SAMPLE_16BIT) ? uint8_t(uint16_t(f) >> 8) : uint8_t(f);
}

class GusSamplesTest : public GusTest {
protected:
    // The sample's bytes in card memory from `byte_address`, frames 0 .. length.
    void expect_in_card(const SongSample& s, uint32_t byte_address, const char* what) {
        uint32_t frames = uint32_t(s.frames.size()) + 1;
        bool data16 = s.flags & SAMPLE_16BIT;
        uint32_t wrong = 0, first_wrong = 0;
        for (uint32_t k = 0; k < frames; ++k) {
            uint16_t f = uint16_t(frame_of(s, k));
            bool ok = data16 ? card().dram_byte(byte_address + 2 * k) == uint8_t(f) &&
                                   card().dram_byte(byte_address + 2 * k + 1) == uint8_t(f >> 8)
                             : card().dram_byte(byte_address + k) == uint8_t(f);
            if (!ok && wrong++ == 0) first_wrong = k;
        }
        EXPECT_EQ(wrong, 0u) << what << ": first wrong frame " << first_wrong;
    }
};

TEST_F(GusSamplesTest, Gf1BanksTake16BitSamplesWholeAnd8BitSamplesAcrossTheirBorders) {
    // Visited from instrument 4 down: 8-bit 200,000 frames fill most of
    // bank 0; an 8-bit sine of 100,000 runs on into bank 1; 16-bit data
    // never crosses: 40,000 frames in bank 1 after it, 120,000 frames in
    // bank 2, where bank 1 has no room left.
    SongBuilder b(2, 16);
    SongSample s4 = plain_sample(200'000);
    SongSample s3 = sine8(32, 3125);
    s3.panning = 0;
    SongSample s2 = plain_sample(40'000, SAMPLE_16BIT);
    SongSample s1 = sine_sample(32, 3750);
    s1.panning = 255;
    b.song.instruments = {instrument_of(s1), instrument_of(s2), instrument_of(s3), instrument_of(s4)};
    // C-7: the 8-bit sine passes its bank border after 0.93 s.
    b.put(0, 0, {note(85, 3)});
    b.put(0, 1, {note(49, 1)});
    start(gf1(1024));
    play(b.song);
    EXPECT_TRUE(memory().all_fit);
    EXPECT_EQ(device_address(4), 16u);
    EXPECT_EQ(device_address(3), 200'017u);
    EXPECT_EQ(device_address(2), 1u << 18 | (200'017 + 100'001 - BANK) / 2);
    EXPECT_EQ(device_address(1), 2u << 18);
    expect_in_card(s4, 16, "instrument 4");
    expect_in_card(s3, 200'017, "instrument 3");
    expect_in_card(s2, BANK + 37'874, "instrument 2");
    expect_in_card(s1, 2 * BANK, "instrument 1");
    for (uint32_t i = 1; i <= 4; ++i) EXPECT_FALSE(sample_record(i)[SAMPLE_FLAGS] & SAMPLE_REDUCED) << i;

    // Both play: the 8-bit sine on the left runs on over the border without
    // a break, the 16-bit one in bank 2 on the right.
    run_ms(1200);
    std::vector<AudioFrame> out = take();
    double rate = card().output_rate();
    double full =
        (256 + 0x10) * double(1 << 15) / double(1 << 24) * LINE_OUT_LEVEL;  // the gain of bound 0xF1
    std::vector<int16_t> before = left_of(out, size_t(0.1 * rate), size_t(0.9 * rate));
    std::vector<int16_t> across = left_of(out, size_t(0.9 * rate), size_t(1.2 * rate));
    EXPECT_NEAR(amplitude_of(before), 120 * 256 * full, 120 * 256 * full * 0.01);
    EXPECT_NEAR(amplitude_of(across), amplitude_of(before), 2);
    EXPECT_LE(largest_step(across), largest_step(before) + 2);
    std::vector<int16_t> right = right_of(out, size_t(0.1 * rate), size_t(1.2 * rate));
    EXPECT_NEAR(amplitude_of(right), 30000 * full, 30000 * full * 0.01);
}

TEST_F(GusSamplesTest, ThinningKeepsEverySampleWhenMemoryIsShort) {
    // 256 KB of memory, 600,000 frames of long samples: the base shift is
    // 1; the samples visited first take shift 2 until the rest fit at 1; a
    // short sample keeps every frame. All become 8-bit data from address 16.
    SongBuilder b(1, 16);
    std::vector<SongSample> s(8);
    s[7] = sine_sample(64, 1563);  // 100,032 frames, 16-bit, looping
    s[6] = plain_sample(100'000);
    s[5] = plain_sample(100'000, SAMPLE_LOOP, 5'003);
    s[4] = plain_sample(100'000, SAMPLE_16BIT | SAMPLE_LOOP | SAMPLE_PINGPONG, 7);
    s[3] = plain_sample(100'000);
    s[2] = plain_sample(100'000, SAMPLE_16BIT);
    s[1] = plain_sample(200, SAMPLE_16BIT);
    b.song.instruments.clear();
    for (int i = 1; i <= 7; ++i) b.song.instruments.push_back(instrument_of(s[size_t(i)]));
    b.put(0, 0, {note(49, 7)});
    start(gf1(256));
    play(b.song);

    EXPECT_FALSE(memory().all_fit);
    EXPECT_EQ(memory().base_shift, 1);
    const uint8_t shifts[8] = {0, 0, 1, 1, 1, 1, 2, 2};
    uint32_t address = GUS_RESERVED_BYTES;
    for (uint32_t i = 7; i >= 1; --i) {
        SCOPED_TRACE(testing::Message() << "instrument " << i);
        const SongSample& o = s[i];
        uint8_t* r = sample_record(i);
        uint8_t c = shifts[i];
        uint32_t length = uint32_t(o.frames.size()) >> c;
        EXPECT_EQ(r[SAMPLE_REDUCTION_SHIFT], c);
        EXPECT_EQ(r[SAMPLE_FLAGS], uint8_t((o.flags & ~SAMPLE_16BIT) | SAMPLE_REDUCED));
        EXPECT_EQ(read_u32(r + SAMPLE_LENGTH), length);
        EXPECT_EQ(read_u32(r + SAMPLE_LOOP_START), o.loop_start >> c);
        EXPECT_EQ(device_address(i), address) << "one after another";
        // Every 2^c-th frame (the high byte of 16-bit data), then the guard:
        // the loop start's frame for a plain loop, else the frame after the
        // last one kept.
        uint32_t wrong = 0;
        for (uint32_t k = 0; k < length; ++k) wrong += card().dram_byte(address + k) != byte_of(o, k << c);
        EXPECT_EQ(wrong, 0u);
        bool plain_loop = (o.flags & SAMPLE_LOOP) && !(o.flags & SAMPLE_PINGPONG);
        uint32_t guard = plain_loop ? (o.loop_start >> c) << c : length << c;
        EXPECT_EQ(card().dram_byte(address + length), byte_of(o, guard));
        address += length + 1;
    }
    EXPECT_LE(address, 256u * 1024);

    // The thinned sine sounds at its pitch: the replay lowers the frequency
    // by the shift, so the card steps through a quarter of the frames.
    run_ms(600);
    std::vector<AudioFrame> out = take();
    double rate = card().output_rate();
    std::vector<int16_t> left = left_of(out, size_t(0.1 * rate));
    uint32_t fc = uint32_t((uint64_t(8363 * 256 >> 2) * player->pitch_scale) >> 32);
    double hz = rate * double(fc >> 1) / 512.0 / 16.0;
    EXPECT_NEAR(zero_crossing_hz(left, rate), hz, hz * 1e-3);
    EXPECT_NEAR(hz, 8363.0 / 64, 8363.0 / 64 * 0.015);
    double full = 30000 * (256 + 0x10) * double(1 << 15) / double(1 << 24) * std::cos(8 / 15.0 * M_PI / 2) *
                  LINE_OUT_LEVEL;
    EXPECT_NEAR(amplitude_of(left), full, full * 0.015);
}

TEST_F(GusSamplesTest, WhatDoesNotFitEvenThinnedIsNotLoadedAndNothingPassesTheEnd) {
    // 1,275 samples of 256 frames (never thinned), 257 bytes each, from
    // address 16 of 256 KB: 1,019 fit. The 1,020th would end 12 bytes past
    // the memory, the sum of bytes left aside.
    SongBuilder b(2, 16);
    b.song.instruments.clear();
    for (int i = 0; i < 5; ++i) {
        SongInstrument ins;
        for (int k = 0; k < 255; ++k) ins.samples.push_back(plain_sample(256, SAMPLE_LOOP));
        b.song.instruments.push_back(ins);
    }
    b.put(0, 0, {note(49, 5)});
    b.put(0, 1, {note(49, 1)});
    start(gf1(256));
    play(b.song);
    uint32_t loaded = 0, address = GUS_RESERVED_BYTES;
    bool gap = false;
    for (uint32_t i = 5; i >= 1; --i) {
        for (uint32_t k = 0; k < 255; ++k) {
            uint32_t a = device_address(i, k);
            if (a == NOT_LOADED) {
                gap = true;
                continue;
            }
            EXPECT_FALSE(gap) << "instrument " << i << " sample " << k << " loaded after one that was not";
            EXPECT_EQ(a, address);
            address += 257;
            ++loaded;
        }
    }
    EXPECT_EQ(loaded, 1019u);
    EXPECT_LE(address, 256u * 1024);
    // Instrument 5 (first visited) sounds; instrument 1 has no sample left.
    run_ms(100);
    EXPECT_FALSE(voice_reg8(1, GUS_VOICE_CONTROL) & 0x01) << "channel 0 on voice 1 plays";
    EXPECT_TRUE(voice_reg8(0, GUS_VOICE_CONTROL) & 0x01) << "channel 1 on voice 0 stays stopped";
    EXPECT_EQ(player->channels[1].voice_flags & (VOICE_PLAYING | VOICE_START), 0);
}

TEST_F(GusSamplesTest, InterWaveTakesTheConfigurationThatReachesTheMostMemory) {
    struct Case {
        std::array<uint8_t, 4> banks;  // 256 KB units fitted per bank
        uint32_t config;
        uint32_t units;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, 0, 1},    {{1, 1, 0, 0}, 1, 2},     {{1, 1, 1, 0}, 2, 3},  {{1, 1, 1, 1}, 2, 4},
        {{4, 0, 0, 0}, 7, 4},    {{1, 4, 0, 0}, 3, 5},     {{4, 1, 0, 0}, 8, 5},  {{1, 1, 4, 0}, 5, 6},
        {{4, 4, 0, 0}, 8, 8},    {{1, 4, 4, 4}, 4, 13},    {{4, 4, 4, 4}, 9, 16}, {{16, 0, 0, 0}, 10, 16},
        {{16, 4, 0, 0}, 11, 20}, {{16, 16, 0, 0}, 11, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "banks " << int(c.banks[0]) << "," << int(c.banks[1]) << ","
                                        << int(c.banks[2]) << "," << int(c.banks[3]));
        start(interwave_banks(c.banks));
        GusPorts ports = GusPorts::at(GUS_PORT);
        EXPECT_EQ(ports.get16(IW_MEMORY_CONFIG) & 0x0F, c.config);
        EXPECT_EQ(memory().memory_units, c.units);
        EXPECT_EQ(gus_usable_bytes(memory()), std::min(c.units * BANK, GUS_ADDRESS_REACH));
        // Enhanced mode, every voice taking part, DRAM access moving the
        // address on.
        EXPECT_EQ(ports.get8(IW_GLOBAL_MODE) & 1, 1);
        EXPECT_EQ(ports.get8(IW_MEMORY_CONTROL) & 3, 1);
        EXPECT_EQ(voice_reg8(31, IW_VOICE_MODE), 0);
        EXPECT_EQ(voice_reg8(0, IW_VOICE_MODE), 0);
        TearDown();
        device = nullptr;
    }
}

TEST_F(GusSamplesTest, InterWaveUploadsWordsWhileTheBytesFitAndThinsOtherwise) {
    // 200,002 bytes of 16-bit data and 100,002 (rounded up) of 8-bit data.
    SongBuilder b(2, 16);
    SongSample s2 = sine_sample(32, 3125);
    SongSample s1 = sine8(40, 2500);
    s1.flags = 0;  // 100,001 bytes with the guard frame
    b.song.instruments = {instrument_of(s1), instrument_of(s2)};
    b.put(0, 0, {note(49, 2)});
    struct Case {
        CardSpec card;
        bool reduced;
    };
    // 512 KB hold them; 256 KB do not; nor does 2 MB beyond the 1 MB that
    // 20-bit addresses reach when the samples are made bigger.
    for (Case c : {Case{interwave(512), false}, Case{interwave(256), true}}) {
        SCOPED_TRACE(c.card.dram_kib);
        start(c.card);
        play(b.song);
        for (uint32_t i = 1; i <= 2; ++i) {
            EXPECT_EQ(bool(sample_record(i)[SAMPLE_FLAGS] & SAMPLE_REDUCED), c.reduced) << i;
        }
        if (!c.reduced) {
            EXPECT_EQ(device_address(2), 0u);
            EXPECT_EQ(device_address(1), 200'002u);
            expect_in_card(s2, 0, "instrument 2");
            expect_in_card(s1, 200'002, "instrument 1");
        }
        run_ms(300);
        std::vector<int16_t> left = left_of(take(), size_t(0.1 * 44'100));
        EXPECT_NEAR(zero_crossing_hz(left, 44'100), 8363.0 / 32, 8363.0 / 32 * 0.005);
        TearDown();
        device = nullptr;
    }
    SongBuilder big(1, 16);
    big.song.instruments = {instrument_of(sine_sample(32, 9375)), instrument_of(sine_sample(32, 9375))};
    big.put(0, 0, {note(49, 1)});
    start(interwave(2048));
    EXPECT_EQ(memory().memory_units, 8u);
    play(big.song);
    for (uint32_t i = 1; i <= 2; ++i) {
        uint8_t* r = sample_record(i);
        EXPECT_TRUE(r[SAMPLE_FLAGS] & SAMPLE_REDUCED) << i;
        EXPECT_LE(uint64_t(device_address(i)) + read_u32(r + SAMPLE_LENGTH) + 1, GUS_ADDRESS_REACH) << i;
    }
}

}  // namespace
}  // namespace sound_test
