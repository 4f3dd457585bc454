// The GUS driver on the virtual PC's GF1 and InterWave: probe, the volume
// and ramp tables, active voices and pitch, the two phases of a tick, where
// voices start, and whole songs through the card.
#include <gtest/gtest.h>

#include <cmath>

#include "gus_fixture.h"

namespace sound_test {
namespace {

// The card's volume law: 12-bit volume v gives (256 + low 8 bits) × 2^(high
// 4 bits) ÷ 2^24; pan position p gives cos and sin of p ÷ 15 × 90°.
double card_gain(uint32_t volume12) {
    return double((256 + (volume12 & 0xFF)) << (volume12 >> 8)) / double(1 << 24);
}
// The same at the card's line output, the board's level included.
double output_gain(uint32_t volume12) { return card_gain(volume12) * LINE_OUT_LEVEL; }
double pan_left(int p) { return std::cos(p / 15.0 * M_PI / 2); }
double pan_right(int p) { return std::sin(p / 15.0 * M_PI / 2); }

// The frequency control the replay gives a 24.8 frequency, and the pitch at
// which the card then plays a sample of `period` frames (bit 0 of the
// control is not used: the step has 9 fraction bits).
uint32_t frequency_control(uint32_t f8, uint32_t pitch_scale) {
    return uint32_t((uint64_t(f8) * pitch_scale) >> 32);
}
double played_hz(uint32_t fc, double rate, uint32_t period) {
    return rate * double(fc >> 1) / 512.0 / period;
}

// A ramp crosses the 12-bit volume range in about 2.2 ms, 6 dB per 1/16 of
// it, so the last doubling of the gain takes 0.14 ms: a note's start or end
// may step up to about twice as far between frames as a steady 261 Hz sine
// does. A voice switched on or off at once would step up to 27 times as far.
constexpr double CLICK_FACTOR = 3.0;

constexpr uint32_t C4_F8 = 8363 * 256;
constexpr uint32_t SINE_PERIOD = 32;

// A song of `channels` channels whose channel `channel` plays a C-4 of a
// looping 16-bit sine (32-frame period, so 261.3 Hz) from row 0. The sine
// starts at its peak, so that a voice switched on at once would click.
SongBuilder one_note(uint32_t channels, uint32_t channel = 0, uint32_t rows = 16) {
    SongBuilder b(channels, rows);
    b.song.instruments = {instrument_of(sine_sample(SINE_PERIOD, 4, 30000, M_PI / 2))};
    b.put(0, channel, {note(49, 1)});
    return b;
}

TEST(GusTables, VolumeTableIsTheCardsLogarithmOfTheScaledVolume) {
    uint8_t t[GUS_VOLUME_TABLE_SIZE];
    gus_build_volume_table(t, 13);
    EXPECT_EQ(t[0], GUS_SILENCE);
    EXPECT_EQ(t[128], 0xE1);
    EXPECT_EQ(t[256], 0xF1);
    // Each entry, as the top 8 bits of a 12-bit volume, is the gain
    // a ÷ 4,096 (a = i × m × 171 ÷ 256 + 1) cut to a 4-bit mantissa: never
    // louder, less than 1/16 quieter.
    for (uint32_t m : {1u, 7u, 13u, 23u}) {
        gus_build_volume_table(t, m);
        for (uint32_t i = 0; i < GUS_VOLUME_TABLE_SIZE; ++i) {
            double want = double(i * m * 171 / 256 + 1) / 4096.0;
            double gain = card_gain(uint32_t(t[i]) << 4);
            EXPECT_LE(gain, want * (1 + 1e-12)) << "m " << m << " i " << i;
            EXPECT_GT(gain, want * 15.0 / 16.0) << "m " << m << " i " << i;
            if (i > 0) {
                EXPECT_GE(t[i], t[i - 1]) << "m " << m << " i " << i;
            }
        }
    }
    // Beyond master volume 23 the loudest entries would wrap round to
    // quiet ones: they stay at the top instead.
    gus_build_volume_table(t, 31);
    EXPECT_EQ(t[256], 0xFF);
    for (uint32_t i = 1; i < GUS_VOLUME_TABLE_SIZE; ++i) EXPECT_GE(t[i], t[i - 1]) << i;
}

TEST(GusTables, RampRatesGrowWithDistanceAndVoicesWithinTheRegistersRange) {
    struct Case {
        uint32_t voices, distance;
        uint8_t rate;
    };
    for (Case c : {Case{14, 0, 1}, Case{14, 1, 1}, Case{16, 177, 33}, Case{14, 255, 41}, Case{32, 255, 63},
                   Case{32, 100, 37}}) {
        uint8_t t[GUS_RAMP_TABLE_SIZE];
        gus_build_ramp_table(t, c.voices);
        EXPECT_EQ(t[c.distance], c.rate) << c.voices << " voices, distance " << c.distance;
    }
}

class GusDriverTest : public GusTest {};

TEST_F(GusDriverTest, ProbeFindsACardByItsMemoryAndCountsItsBanks) {
    struct Case {
        const char* what;
        CardSpec card;
        uint16_t record_port;
        int found;
        uint32_t banks;
    };
    const Case cases[] = {
        {"no card", {SoundCardKind::None, 0}, GUS_PORT, 0, 0},
        {"a GF1 without memory", gf1(0), GUS_PORT, 0, 0},
        {"a GF1 elsewhere", gf1(), 0x260, 0, 0},
        {"a GF1 with 256 KB", gf1(256), GUS_PORT, 1, 1},
        {"a GF1 with 768 KB", gf1(768), GUS_PORT, 1, 3},
        {"a GF1 with 1 MB", gf1(1024), GUS_PORT, 1, 4},
        // At power-on the InterWave shows one 256 KB bank at address 0.
        {"an InterWave with 1 MB", interwave(1024), GUS_PORT, 1, 1},
    };
    for (const Case& c : cases) {
        power_on(c.card);
        record().base_port = c.record_port;
        EXPECT_EQ(gus_driver.probe(record()), c.found) << c.what;
        EXPECT_EQ(record().driver_memory_size, c.found ? GUS_DRIVER_MEMORY : 0u) << c.what;
        EXPECT_EQ(gus_dram_banks(c.record_port), c.banks) << c.what;
    }
}

TEST_F(GusDriverTest, AStartedCardIsSilentUntilTheMusicStarts) {
    // The voices rest stopped at address 0 at the silence volume and still
    // put out what is there: the memory probe's marks must not be.
    for (CardSpec c : {gf1(), interwave()}) {
        SCOPED_TRACE(c.kind == SoundCardKind::Gus ? "GF1" : "InterWave");
        start(c);
        run_ms(50);
        std::vector<AudioFrame> out = take();
        ASSERT_GT(out.size(), 900u);  // 50 ms at 19,293.75 Hz (32 voices) or 44,100 Hz
        int loudest = 0;
        for (AudioFrame f : out) loudest = std::max({loudest, std::abs(int(f.left)), std::abs(int(f.right))});
        EXPECT_EQ(loudest, 0);
        TearDown();
        device = nullptr;
    }
}

TEST_F(GusDriverTest, ActiveVoicesOutputRateAndPitchScaleFollowTheChannels) {
    struct Case {
        CardSpec card;
        uint32_t channels;
        int voices;  // what the card runs
        double rate;
        uint32_t pitch_scale;
    };
    const Case cases[] = {
        {gf1(), 1, 14, 44'100, 389'564},
        {gf1(), 13, 14, 44'100, 389'564},
        {gf1(), 14, 14, 44'100, 389'564},
        {gf1(), 16, 16, 38'587.5, 445'216},
        {gf1(), 20, 20, 30'870, 556'520},
        {gf1(), 32, 32, 19'293.75, 890'432},
        // The InterWave in enhanced mode: all voices at 44,100 Hz, scaled as
        // 14 GF1 voices.
        {interwave(), 4, 32, 44'100, 389'564},
        {interwave(), 32, 32, 44'100, 389'564},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels on the "
                                        << (c.card.kind == SoundCardKind::Gus ? "GF1" : "InterWave"));
        start(c.card);
        play(one_note(c.channels).song);
        run_ms(30);
        EXPECT_EQ(player->pitch_scale, c.pitch_scale);
        EXPECT_DOUBLE_EQ(card().output_rate(), c.rate);
        if (c.card.kind == SoundCardKind::Gus) {
            EXPECT_EQ(card().active_voices(), c.voices);
        }
        // Channel 0's C-4 on the highest voice in use.
        uint32_t fc = frequency_control(C4_F8, c.pitch_scale);
        EXPECT_EQ(voice_reg16(int(c.channels) - 1, GUS_FREQUENCY), fc);
        if (c.channels == 16) {
            EXPECT_EQ(fc, 221u);
        }
        TearDown();
        device = nullptr;
    }
}

TEST_F(GusDriverTest, ChannelIPlaysOnVoiceChannelCountLess1LessI) {
    SongBuilder b(6, 8);
    b.song.instruments = {instrument_of(sine_sample(SINE_PERIOD, 4))};
    const uint8_t notes[6] = {49, 0, 61, 0, 0, 37};  // C-4, C-5, C-3 on channels 0, 2, 5
    for (uint32_t ch = 0; ch < 6; ++ch) {
        if (notes[ch]) b.put(0, ch, {note(notes[ch], 1)});
    }
    start(gf1());
    play(b.song);
    run_ms(30);
    for (uint32_t ch = 0; ch < 6; ++ch) {
        int voice = 5 - int(ch);
        uint32_t f8 = notes[ch] ? C4_F8 * (1u << ((notes[ch] - 1) / 12)) / 16 : 0;
        EXPECT_EQ(voice_reg16(voice, GUS_FREQUENCY), frequency_control(f8, player->pitch_scale))
            << "channel " << ch;
        EXPECT_EQ(bool(voice_reg8(voice, GUS_VOICE_CONTROL) & 0x01), notes[ch] == 0) << "channel " << ch;
    }
}

// One snapshot of a voice, taken each millisecond.
struct VoiceState {
    uint8_t control, ramp_control, ramp_start, ramp_end;
    uint16_t volume;  // register form, 12 bits in 15-4
    uint32_t address;
};

TEST_F(GusDriverTest, ANewNoteOnASoundingChannelRampsDownThenStartsFromSilence) {
    // Row 0 starts a long sine, row 1 a different sample on the same channel.
    SongBuilder b(1, 4, 3);
    SongSample second = sine_sample(20, 8, 20000);
    b.song.instruments = {instrument_of(sine_sample(SINE_PERIOD, 64)), instrument_of(second)};
    b.put(0, 0, {note(49, 1)});
    b.put(1, 0, {note(49, 2)});
    start(gf1());
    play(b.song);
    uint32_t first_at = device_address(1), second_at = device_address(2);
    auto snapshot = [&] {
        return VoiceState{voice_reg8(0, GUS_VOICE_CONTROL), voice_reg8(0, GUS_RAMP_CONTROL),
                          voice_reg8(0, GUS_RAMP_START),    voice_reg8(0, GUS_RAMP_END),
                          voice_reg16(0, GUS_VOLUME),       voice_address(0)};
    };
    // Up to the tick that reads row 1: the channel then carries stop and start.
    ASSERT_TRUE(run_until([&] { return (player->channels[0].voice_flags & VOICE_STOP) != 0; }, 200));
    ASSERT_TRUE(player->channels[0].voice_flags & VOICE_START);
    uint8_t full = memory().gus_volume_table[player->channels[0].final_volume];

    // First phase: the old voice ramps down towards silence, still on its sample.
    VoiceState s = snapshot();
    EXPECT_EQ(s.ramp_control, RAMP_DOWN) << "running, decreasing";
    EXPECT_EQ(s.ramp_start, GUS_SILENCE);
    EXPECT_FALSE(s.control & 0x01);
    EXPECT_GE(s.address, first_at);
    EXPECT_LT(s.address, first_at + SINE_PERIOD * 64);
    uint16_t before = s.volume;
    run_ms(1);
    EXPECT_LT(snapshot().volume, before);
    run_ms(2);
    s = snapshot();
    EXPECT_EQ(s.volume, GUS_SILENCE_VOLUME) << "silent before the new start";
    EXPECT_TRUE(s.ramp_control & 0x01) << "the ramp has stopped";
    EXPECT_GE(s.address, first_at);
    EXPECT_LT(s.address, first_at + SINE_PERIOD * 64);

    // Second phase, NOTE_START_DELAY ticks after the first: the new sample
    // from its start, the volume rising from silence.
    ASSERT_TRUE(run_until([&] { return voice_address(0) < first_at; }, 2));
    s = snapshot();
    EXPECT_EQ(s.address, second_at);
    EXPECT_EQ(s.ramp_control, RAMP_UP) << "running, increasing";
    EXPECT_EQ(s.ramp_end, full);
    EXPECT_FALSE(s.control & 0x01);
    run_ms(0.5);
    EXPECT_GT(snapshot().volume, GUS_SILENCE_VOLUME);
    EXPECT_EQ(player->channels[0].voice_flags & (VOICE_STOP | VOICE_START), VOICE_STOP | VOICE_START)
        << "within the same tick";
    run_ms(2);
    EXPECT_EQ(snapshot().volume, uint16_t(full) << 8) << "at full volume within 2.5 ms";

    // And the changeover sounds without a click (see CLICK_FACTOR).
    std::vector<int16_t> left = left_of(take());
    double rate = card().output_rate();
    double slope = 2 * M_PI * played_hz(voice_reg16(0, GUS_FREQUENCY), rate, 20) / rate;
    EXPECT_LE(largest_step(left),
              int(20000 * output_gain(uint32_t(full) << 4) * pan_left(8) * slope * CLICK_FACTOR));
}

TEST_F(GusDriverTest, VoicesStartInsideTheirSamples) {
    struct Case {
        const char* what;
        SongSample sample;
        bool clear_loop;  // the loaded sample's loop moved to its end
        uint32_t offset;  // SAMPLE_OFFSET in 256 frames
        uint32_t start;   // frames from the sample's address
        bool looping;     // what the voice is started with
    };
    SongSample short8;
    for (int i = 0; i < 100; ++i) short8.frames.push_back(int16_t(i));
    SongSample looped = sine_sample(16, 4, 20000);
    const Case cases[] = {
        {"an offset past a short sample's end", short8, false, 1, 100, false},
        {"an offset past a looping sample's end", looped, false, 1, 64, true},
        {"an offset inside the sample", sine_sample(16, 40, 20000), false, 2, 512, true},
        {"a loop of no length", looped, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b(1, 4);
        b.song.instruments = {instrument_of(c.sample)};
        Cell cell = {note(49, 1)};
        if (c.offset) cell.push_back(cmd(SAMPLE_OFFSET, uint8_t(c.offset)));
        b.put(0, 0, cell);
        start(gf1());
        play(b.song);
        if (c.clear_loop)
            write_u32(sample_record(1) + SAMPLE_LOOP_START, read_u32(sample_record(1) + SAMPLE_LENGTH));
        uint32_t base = device_address(1);
        // To the second phase of the first tick (the frequency is set then),
        // before the voice has moved.
        ASSERT_TRUE(run_until([&] { return voice_reg16(0, GUS_FREQUENCY) != 0; }, 100));
        EXPECT_EQ(voice_address(0), base + c.start);
        EXPECT_EQ(bool(voice_reg8(0, GUS_VOICE_CONTROL) & SAMPLE_LOOP), c.looping);
        run_ms(50);
        uint32_t end = base + read_u32(sample_record(1) + SAMPLE_LENGTH);
        EXPECT_LE(voice_address(0), end) << "never beyond the loop end";
        EXPECT_EQ(bool(voice_reg8(0, GUS_VOICE_CONTROL) & 0x01), !c.looping)
            << "a voice without a loop stops";
        TearDown();
        device = nullptr;
    }
}

TEST_F(GusDriverTest, ShutdownTurnsTheLineOutputOffAndEndsTheTicks) {
    start(gf1());
    play(one_note(1).song);
    run_ms(100);
    EXPECT_GT(peak_of(left_of(take())), 5000);
    gus_driver.shutdown(*device);
    for (int i = 0; i < TIMER_SLOTS; ++i) {
        TimerSlot slot = timer_slot(i);
        if (slot.callback == &gus_tick || slot.callback == &gus_note_start) {
            EXPECT_EQ(slot.value, 0u) << i;
        }
    }
    uint32_t tick = player->tick;
    run_ms(100);
    EXPECT_EQ(player->tick, tick) << "no replay ticks";
    EXPECT_EQ(peak_of(left_of(take())), 0);
    EXPECT_FALSE(voice_reg8(0, GUS_VOICE_CONTROL) & 0x01) << "the voice itself goes on";
    device = nullptr;
}

// The whole chain: one note through the card, for the GF1 at three voice
// counts and the InterWave with its lowest and highest voice.
TEST_F(GusDriverTest, OneNoteSoundsAtItsPitchAndLevelWithoutClicks) {
    struct Case {
        CardSpec card;
        uint32_t channels;
    };
    for (Case c :
         {Case{gf1(), 1}, Case{gf1(), 16}, Case{gf1(), 32}, Case{interwave(), 1}, Case{interwave(), 32}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels on the "
                                        << (c.card.kind == SoundCardKind::Gus ? "GF1" : "InterWave"));
        // The note sounds for 8 rows (0.96 s) up to a key-off (no envelope:
        // volume 0), again from row 10 (1.2 s) until the music stops at 1.5 s.
        SongBuilder b = one_note(c.channels, 0, 16);
        b.put(8, 0, {cmd(KEY_OFF)});
        b.put(10, 0, {note(49, 1)});
        start(c.card);
        play(b.song);
        run_ms(1500);
        ASSERT_TRUE(replay_request_stop(*player));
        run_ms(100);
        EXPECT_EQ(player->play_state.load(), STOPPED);
        std::vector<AudioFrame> out = take();
        double rate = card().output_rate();
        write_look_wav(std::string("gus_one_note_") +
                           (c.card.kind == SoundCardKind::Gus ? "gf1_" : "interwave_") +
                           std::to_string(c.channels),
                       out, rate);
        ASSERT_NEAR(double(out.size()), rate * 1.6, 2);

        // Steady from 0.1 s to 0.9 s: the pitch of the frequency control, a
        // C-4 within its rounding, at volume 256 (bound 0xF1) and pan 8.
        size_t from = size_t(0.1 * rate), to = size_t(0.9 * rate);
        std::vector<int16_t> left = left_of(out, from, to), right = right_of(out, from, to);
        uint32_t fc = frequency_control(C4_F8, player->pitch_scale);
        double hz = played_hz(fc, rate, SINE_PERIOD);
        EXPECT_NEAR(zero_crossing_hz(left, rate), hz, hz * 1e-4);
        EXPECT_NEAR(hz, 8363.0 / SINE_PERIOD, 8363.0 / SINE_PERIOD * 0.01);
        double gain = 30000 * output_gain(0xF10);
        EXPECT_NEAR(amplitude_of(left), gain * pan_left(8), gain * 0.005);
        EXPECT_NEAR(amplitude_of(right), gain * pan_right(8), gain * 0.005);

        // No click at the start or the end (see CLICK_FACTOR).
        EXPECT_LE(largest_step(left_of(out)), largest_step(left) * CLICK_FACTOR);
        EXPECT_LE(largest_step(right_of(out)), largest_step(right) * CLICK_FACTOR);
        // After the key-off and after the stop only the silence bound is
        // left: -72 dB. (Voices at rest also sound the frame they rest on at
        // that bound: on the InterWave all 32 do, a steady offset.)
        for (auto [from_s, to_s] : {std::pair{1.0, 1.2}, std::pair{1.55, 1.6}}) {
            size_t a = size_t(from_s * rate), z = size_t(to_s * rate);
            EXPECT_LE(amplitude_of(left_of(out, a, z)), 6) << from_s << " s";
            EXPECT_LE(amplitude_of(right_of(out, a, z)), 6) << from_s << " s";
        }
        EXPECT_NEAR(amplitude_of(left_of(out, size_t(1.3 * rate), size_t(1.5 * rate))), gain * pan_left(8),
                    gain * 0.005);
        TearDown();
        device = nullptr;
    }
}

}  // namespace
}  // namespace sound_test
