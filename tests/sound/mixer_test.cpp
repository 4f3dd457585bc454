// The software mixer: voice arithmetic at loops and ends, the three channel
// mixers, the output routines, the tables and the tick's frame count.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sound/mixer.h"
#include "sound/sb_driver.h"
#include "tests/sound/song_fixture.h"

namespace sound_test {
namespace {

constexpr int32_t STEP_ONE = 65'536;  // 16.16

// Driver memory of one output form, with its tables, and a module-like
// block of sample data the channels address.
struct Rig {
    std::unique_ptr<SbMemory> m = std::make_unique<SbMemory>();
    std::vector<uint8_t> data = std::vector<uint8_t>(1 << 16, 0);

    explicit Rig(OutputForm form, uint32_t rate = 44'100) {
        std::memset(m.get(), 0, sizeof(SbMemory));
        m->record.mixing_rate = rate;
        m->record.output_flags = form == OUTPUT_STEREO16  ? (OUTPUT_16BIT | OUTPUT_STEREO)
                                 : form == OUTPUT_STEREO8 ? OUTPUT_STEREO
                                                          : 0;
        mixer_prepare(*m);
        if (form == OUTPUT_STEREO16) {
            m->master_volume = MASTER_VOLUME_13;
        } else {
            for (int32_t x = -CLIP_OFFSET; x < CLIP_OFFSET; ++x)
                m->m8.clip_table[x + CLIP_OFFSET] =
                    uint8_t(std::clamp(((x * 13 * 2'731) >> 16) + 128, 0, 255));
        }
    }
    static constexpr uint32_t MASTER_VOLUME_13 = 13;

    // 8-bit frames at byte address `at`.
    void put8(uint32_t at, const std::vector<int>& frames) {
        for (size_t i = 0; i < frames.size(); ++i) data[at + i] = uint8_t(int8_t(frames[i]));
    }
    // 16-bit frames at word address `at`.
    void put16(uint32_t at, const std::vector<int>& frames) {
        for (size_t i = 0; i < frames.size(); ++i)
            write_u16(data.data() + 2 * (at + i), uint16_t(int16_t(frames[i])));
    }
    void mix(ChannelState& c, uint32_t frames) {
        switch (m->form) {
        case OUTPUT_MONO8: mix_mono8(*m, c, data.data(), frames); break;
        case OUTPUT_STEREO8: mix_stereo8(*m, c, data.data(), frames); break;
        default: mix_stereo16(*m, c, data.data(), frames); break;
        }
    }
    // The mix buffer as signed sums (8-bit mono), halves (8-bit stereo) or
    // left/right (16-bit), each without its bias.
    int32_t left(uint32_t i) const {
        if (m->form == OUTPUT_STEREO16) return m->m16.mix_buffer[i][0] - MIX_BIAS_16;
        if (m->form == OUTPUT_STEREO8) return int32_t(m->m8.mix_buffer[i] & 0xFFFF) - int32_t(MIX_BIAS_8);
        return int32_t(m->m8.mix_buffer[i]) - int32_t(MIX_BIAS_8);
    }
    int32_t right(uint32_t i) const {
        if (m->form == OUTPUT_STEREO16) return m->m16.mix_buffer[i][1] - MIX_BIAS_16;
        if (m->form == OUTPUT_STEREO8) return int16_t(uint16_t(m->m8.mix_buffer[i] >> 16));
        return left(i);
    }
};

// A channel starting a sample at `address` with `length` frames.
ChannelState voice(uint32_t address, uint32_t length, uint8_t flags = 0, uint32_t loop_start = 0,
                   uint32_t step = STEP_ONE, uint32_t volume = 256, uint32_t panning = 128) {
    ChannelState c{};
    c.voice_flags = VOICE_START | KEY_ON;
    c.start_address = address;
    c.loop_start_address = address + loop_start;
    c.loop_end_address = address + length;
    c.sample_flags = flags;
    c.pitch_step = step;
    c.final_volume = volume;
    c.final_panning = panning;
    return c;
}

// The mixer's driver operations take the interrupt lock of a virtual PC.
class Mixer : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Settings settings;
        settings.echo_console = false;
        platform::boot(settings);
    }
};

TEST_F(Mixer, FramesPerTickAndSliceFollowTheTickRate) {
    struct Case {
        uint32_t mixing_rate, channels, rate, frames, slice;
    };
    const Case cases[] = {
        {44'100, 16, 125 * 26'214, 882, 14'112},   // 125 BPM, 16 channels
        {44'100, 16, 32 * 26'214, 3'445, 55'120},  // the slowest tempo
        {44'100, 4, 1000 * 26'214, 110, 7'040},    // rate x 65,536 far past 2^31
        {21'739, 8, 125 * 26'214, 434, 13'888},
        {44'100, 16, 65'536, MAX_TICK_FRAMES, 60'000},  // 1 Hz: a tick never exceeds 3,750 frames
        {44'100, 16, 0, MAX_TICK_FRAMES, 60'000},
    };
    for (const Case& c : cases) {
        SbMemory m{};
        m.record.mixing_rate = c.mixing_rate;
        m.slices_per_tick = c.channels;
        sb_set_tick_rate(m.record, c.rate);
        EXPECT_EQ(m.next_frames_per_tick, c.frames) << c.rate;
        EXPECT_EQ(m.slice, c.slice) << c.rate;
    }
}

TEST_F(Mixer, AForwardLoopPlaysItsGuardOnceAndWrapsPastIt) {
    // 400 frames looping from 0 at step 1.0: frames 0..399, then frame 400
    // (the first guard, a copy of frame 0), then frame 1.
    ChannelState c = voice(1000, 400, SAMPLE_LOOP, 0);
    c.mix_step = STEP_ONE;
    voice_start(c);
    uint32_t remaining = 1000;
    VoiceRun run = voice_run_length(c, remaining);
    EXPECT_EQ(run.frames, 401u);
    EXPECT_EQ(run.step, STEP_ONE);
    voice_skip(c, run.frames, run.step);
    EXPECT_EQ(c.mix_position, 1401u);
    run = voice_run_length(c, remaining);
    EXPECT_EQ(c.mix_position, 1001u);
    EXPECT_EQ(c.mix_direction, MIX_FORWARDS);
    EXPECT_EQ(remaining, 1000u - 401u - run.frames);

    // Mixed: output frame 400 is the guard, equal to output frame 0.
    Rig r(OUTPUT_MONO8);
    std::vector<int> frames;
    for (int i = 0; i < 400; ++i) frames.push_back((i * 37) % 200 - 100);
    frames.push_back(frames[0]);
    frames.push_back(frames[1]);
    frames.push_back(frames[2]);
    r.put8(1000, frames);
    ChannelState d = voice(1000, 400, SAMPLE_LOOP, 0);
    r.mix(d, 802);
    EXPECT_EQ(r.left(400), r.left(0));
    EXPECT_EQ(r.left(401), r.left(1));
    EXPECT_EQ(r.left(801), r.left(1));
}

TEST_F(Mixer, APingPongLoopTurnsAtItsEnds) {
    // Loop 100..200 at step 1.5: from 199.0 the next frame is at 200.5,
    // which turns into 199.5 going backwards.
    ChannelState c = voice(0, 200, SAMPLE_LOOP | SAMPLE_PINGPONG, 100, 3 * STEP_ONE / 2);
    c.mix_step = c.pitch_step;
    voice_start(c);
    c.mix_position = 199;
    uint32_t remaining = 10;
    VoiceRun run = voice_run_length(c, remaining);
    EXPECT_EQ(run.frames, 1u);
    voice_skip(c, run.frames, run.step);
    EXPECT_EQ(c.mix_position, 200u);
    EXPECT_EQ(c.mix_fraction, 0x8000'0000u);
    run = voice_run_length(c, remaining);
    EXPECT_EQ(c.mix_direction, MIX_BACKWARDS);
    EXPECT_EQ(c.mix_position, 199u);
    EXPECT_EQ(c.mix_fraction, 0x8000'0000u);
    EXPECT_EQ(run.step, -3 * STEP_ONE / 2);

    // At the start the voice turns forwards again: 100.5 - 1.5 = 99.0 is
    // 101.0 forwards.
    c.mix_position = 100;
    voice_skip(c, 1, run.step);
    EXPECT_EQ(c.mix_position, 99u);
    EXPECT_EQ(c.mix_fraction, 0u);
    run = voice_run_length(c, remaining);
    EXPECT_EQ(c.mix_direction, MIX_FORWARDS);
    EXPECT_EQ(c.mix_position, 101u);
}

TEST_F(Mixer, VoiceArithmeticCopesWithDegenerateLoopsAndFarPositions) {
    // A loop that ends at or before its start is no loop: the voice ends.
    for (uint32_t loop_start : {50u, 60u}) {
        ChannelState c = voice(0, 50, SAMPLE_LOOP, loop_start);
        c.mix_step = STEP_ONE;
        voice_start(c);
        uint32_t remaining = 200;
        while (remaining > 0) {
            VoiceRun run = voice_run_length(c, remaining);
            voice_skip(c, run.frames, run.step);
        }
        EXPECT_EQ(c.mix_direction, MIX_ENDED) << loop_start;
        EXPECT_EQ(c.mix_position, 50u);
    }
    // Distances beyond 32 bits of 16.16 and a skip of step x run past 2^32.
    ChannelState far = voice(0x1000'0000, 0xE000'0000, SAMPLE_LOOP, 0, 24 * STEP_ONE);
    far.mix_step = far.pitch_step;
    voice_start(far);
    uint32_t remaining = MAX_TICK_FRAMES;
    VoiceRun run = voice_run_length(far, remaining);
    EXPECT_EQ(run.frames, MAX_TICK_FRAMES);
    voice_skip(far, run.frames, run.step);
    EXPECT_EQ(far.mix_position, 0x1000'0000u + 24 * MAX_TICK_FRAMES);
    // A sample offset far past a short loop wraps into it at once.
    ChannelState offset = voice(0, 10, SAMPLE_LOOP, 8);
    offset.mix_step = STEP_ONE;
    voice_start(offset);
    offset.mix_position = 60'001;
    remaining = 5;
    voice_run_length(offset, remaining);
    EXPECT_GE(offset.mix_position, 8u);
    EXPECT_LT(offset.mix_position, 10u);
}

// A sample without a loop, 100 frames at 40, ending in the middle of a tick
// of 256 frames; its guard frames (written by hand) hold 20.
std::vector<int> ending_sample() {
    std::vector<int> f(100, 40);
    f.insert(f.end(), {20, 20, 20});
    return f;
}

TEST_F(Mixer, EightBitFormsHoldTheGuardToTheTicksEndThenFallSilent) {
    for (OutputForm form : {OUTPUT_MONO8, OUTPUT_STEREO8}) {
        SCOPED_TRACE(int(form));
        Rig r(form);
        r.put8(500, ending_sample());
        ChannelState c = voice(500, 100, 0, 0, STEP_ONE, 256, 0);
        r.mix(c, 256);
        // Full volume (and in stereo full left): the scaled frame is the frame itself.
        EXPECT_EQ(r.left(0), 40);
        EXPECT_EQ(r.left(99), 40);
        EXPECT_EQ(r.left(100), 20);
        EXPECT_EQ(r.left(255), 20);
        EXPECT_EQ(c.mix_direction, MIX_ENDED);
        std::vector<uint8_t> ring(RING_BYTES);
        form == OUTPUT_MONO8 ? output_mono8(*r.m, ring.data(), 0, 256)
                             : output_stereo8(*r.m, ring.data(), 0, 256);
        c.voice_flags = VOICE_PLAYING | KEY_ON;
        r.mix(c, 256);
        for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(r.left(i), 0) << i;
    }
}

TEST_F(Mixer, SixteenBitFormRampsAnEndedVoiceOutInTheNextTick) {
    Rig r(OUTPUT_STEREO16);
    r.put8(500, ending_sample());
    ChannelState c = voice(500, 100);
    r.mix(c, 256);
    EXPECT_EQ(c.mix_direction, MIX_ENDED);
    const int32_t full = r.left(200);  // the guard at full volume
    std::vector<uint8_t> ring(RING_BYTES);
    output_stereo16(*r.m, ring.data(), 0, 256);
    c.voice_flags = VOICE_PLAYING | KEY_ON;
    c.prev_left_volume = c.left_volume;
    c.prev_right_volume = c.right_volume;
    r.mix(c, 256);
    EXPECT_FALSE(c.voice_flags & VOICE_PLAYING);
    EXPECT_EQ(r.left(0), full);
    for (uint32_t i = 1; i < RAMP_FRAMES; ++i) EXPECT_LT(r.left(i), r.left(i - 1)) << i;
    for (uint32_t i = RAMP_FRAMES; i < 256; ++i) ASSERT_EQ(r.left(i), 0) << i;
}

TEST_F(Mixer, TheRampOutOfAStoppedVoiceRunsThroughItsLoop) {
    // Stopped 10 frames before the end of a loop 0..40: the 64 frames of the
    // ramp wrap into the loop instead of reading past the sample.
    Rig r(OUTPUT_STEREO16);
    std::vector<int> f;
    for (int i = 0; i < 40; ++i) f.push_back(i);
    f.insert(f.end(), {0, 1, 2});
    r.put8(0, f);
    ChannelState c = voice(0, 40, SAMPLE_LOOP, 0);
    c.mix_step = STEP_ONE;
    voice_start(c);
    c.mix_position = 30;
    c.voice_flags = VOICE_STOP;
    c.prev_left_volume = c.prev_right_volume = 300;
    r.mix(c, 256);
    EXPECT_EQ(c.mix_position, (30u + RAMP_FRAMES) % 40u);
    EXPECT_EQ(r.left(10), 0);  // frame 40 is the guard: frame 0
    EXPECT_GT(r.left(9), 0);
}

TEST_F(Mixer, PanningInEachForm) {
    struct Case {
        OutputForm form;
        uint32_t panning;
        bool left_full, right_zero, left_zero;
    };
    const Case cases[] = {
        {OUTPUT_STEREO8, 0, true, true, false},
        {OUTPUT_STEREO16, 0, true, true, false},
        {OUTPUT_STEREO8, 256, false, false, true},
        {OUTPUT_STEREO16, 256, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.form) << " panning " << k.panning);
        Rig r(k.form);
        r.put8(0, std::vector<int>(103, 100));
        ChannelState c = voice(0, 100, 0, 0, STEP_ONE, 256, k.panning);
        r.mix(c, 50);
        if (k.right_zero) {
            EXPECT_EQ(r.right(10), 0);
        }
        if (k.left_zero) {
            EXPECT_EQ(r.left(10), 0);
        }
        if (k.left_full) {
            EXPECT_GT(r.left(10), 0);
        }
        if (k.form == OUTPUT_STEREO8) {
            // 256 (a panning envelope's top) counts as 255: the right side full.
            EXPECT_EQ(k.panning == 0 ? c.left_volume : c.right_volume, 256u);
        }
    }
    // Mono ignores panning.
    Rig a(OUTPUT_MONO8), b(OUTPUT_MONO8);
    a.put8(0, std::vector<int>(103, 100));
    b.put8(0, std::vector<int>(103, 100));
    ChannelState ca = voice(0, 100, 0, 0, STEP_ONE, 200, 0), cb = voice(0, 100, 0, 0, STEP_ONE, 200, 128);
    a.mix(ca, 50);
    b.mix(cb, 50);
    for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(a.left(i), b.left(i));
}

TEST_F(Mixer, VolumeZeroAdvancesTheVoiceExactlyAsMixing) {
    for (uint32_t step : {uint32_t(STEP_ONE), 70'001u, 3 * 65'536u + 12'345u}) {
        Rig r(OUTPUT_MONO8);
        r.put8(0, std::vector<int>(3000, 7));
        ChannelState loud = voice(0, 997, SAMPLE_LOOP | SAMPLE_PINGPONG, 100, step, 128);
        ChannelState quiet = voice(0, 997, SAMPLE_LOOP | SAMPLE_PINGPONG, 100, step, 0);
        for (int tick = 0; tick < 5; ++tick) {
            r.mix(loud, 882);
            r.mix(quiet, 882);
            loud.voice_flags = quiet.voice_flags = VOICE_PLAYING;
            ASSERT_EQ(quiet.mix_position, loud.mix_position) << step << " tick " << tick;
            ASSERT_EQ(quiet.mix_fraction, loud.mix_fraction);
            ASSERT_EQ(quiet.mix_direction, loud.mix_direction);
        }
    }
}

// The 16-bit form mixes held frames eight at a time with the vector unit
// where the processor has one: over steps on both sides of where it changes
// its way of reading (windows, a gather, the plain loop), both directions of
// a ping-pong loop, fractions, ramps and a sample near address 0, the mix
// buffer and the voice end as the plain loop leaves them.
TEST_F(Mixer, TheVectorLoopsMixAsThePlainLoop) {
    const uint32_t steps[] = {0x0100,   0x5555,   0x6665,   0x6667,    0xEEEE,    0xEEF0,
                              0x8000,   0xFFFF,   0x1'0000, 0x1'0001,  0x1'FFFF,  0x2'0000,
                              0x2'0001, 0x2'2000, 0x2'4000, 0x2'5000,  0x3'3333,  0x4'AAAA,
                              0x4'AAAB, 0x5'0000, 0x9'1234, 0x7F'FFFF, 0x800'0000};
    struct Sample {
        const char* name;
        uint8_t flags;
        uint32_t address;  // frames (8-bit) or words (16-bit)
    };
    const Sample samples[] = {
        {"8-bit forward loop", SAMPLE_LOOP, 2'000},
        {"8-bit ping-pong", SAMPLE_LOOP | SAMPLE_PINGPONG, 9'000},
        {"8-bit one-shot near address 0", 0, 3},
        {"16-bit forward loop", SAMPLE_16BIT | SAMPLE_LOOP, 2'000},
        {"16-bit ping-pong", SAMPLE_16BIT | SAMPLE_LOOP | SAMPLE_PINGPONG, 9'000},
        {"16-bit one-shot near address 0", SAMPLE_16BIT, 5},
    };
    const MixerLoops was = mixer_set_loops(MixerLoops::Plain);
    for (MixerLoops loops : {MixerLoops::Avx2, MixerLoops::Avx512}) {
        for (const Sample& sample : samples) {
            for (uint32_t step : steps) {
                SCOPED_TRACE(testing::Message()
                             << sample.name << ", step 0x" << std::hex << step << ", loops " << int(loops));
                Rig vector(OUTPUT_STEREO16), plain(OUTPUT_STEREO16);
                std::vector<int> frames;
                uint32_t x = step * 2'654'435'761u;
                for (int i = 0; i < 3'000; ++i) {
                    x = x * 1'103'515'245u + 12'345u;
                    frames.push_back((sample.flags & SAMPLE_16BIT) ? int(int16_t(x >> 16))
                                                                   : int(int8_t(x >> 24)));
                }
                for (Rig* r : {&vector, &plain}) {
                    if (sample.flags & SAMPLE_16BIT) {
                        r->put16(sample.address, frames);
                    } else {
                        r->put8(sample.address, frames);
                    }
                }
                ChannelState a = voice(sample.address, 2'997, sample.flags, 1'200, step, 200, 90);
                ChannelState b = a;
                for (int tick = 0; tick < 6; ++tick) {
                    mixer_set_loops(loops);
                    vector.mix(a, 700 + 37 * tick);
                    mixer_set_loops(MixerLoops::Plain);
                    plain.mix(b, 700 + 37 * tick);
                    ASSERT_EQ(std::memcmp(vector.m->m16.mix_buffer, plain.m->m16.mix_buffer,
                                          sizeof plain.m->m16.mix_buffer),
                              0)
                        << "tick " << tick;
                    ASSERT_EQ(a.mix_position, b.mix_position);
                    ASSERT_EQ(a.mix_fraction, b.mix_fraction);
                    ASSERT_EQ(a.mix_direction, b.mix_direction);
                    // The next tick: a new volume and panning ramp in.
                    for (ChannelState* c : {&a, &b}) {
                        c->voice_flags = VOICE_PLAYING | KEY_ON;
                        c->prev_left_volume = c->left_volume;
                        c->prev_right_volume = c->right_volume;
                        c->final_volume = uint32_t(60 + 40 * tick);
                        c->final_panning = uint32_t(255 - 50 * tick);
                    }
                }
            }
        }
    }
    mixer_set_loops(was);
}

TEST_F(Mixer, ClipTableAndTheEightBitOutputs) {
    SbMemory m{};
    m.record.mixing_rate = 22'050;
    mixer_prepare(m);
    sb_set_master_volume(m.record, 13);
    auto clip = [&](int x) { return m.m8.clip_table[x + CLIP_OFFSET]; };
    EXPECT_EQ(clip(235), 255);
    EXPECT_EQ(clip(234), 254);
    EXPECT_EQ(clip(4'095), 255);
    EXPECT_EQ(clip(0), 128);
    EXPECT_EQ(clip(-236), 0);
    EXPECT_EQ(clip(-4'096), 0);
    EXPECT_EQ(m.m8.volume_table[32][127], 127);
    EXPECT_EQ(m.m8.volume_table[16][uint8_t(-128)], -64);
    EXPECT_EQ(m.m8.volume_table[1][uint8_t(-1)], -1);  // arithmetic shift
    EXPECT_EQ(m.m8.volume_table[0][100], 0);

    // Sums go through the table and the entries return to their bias; the
    // ring offset wraps at 64 KiB.
    std::vector<uint8_t> ring(RING_BYTES, 0xEE);
    m.m8.mix_buffer[0] = MIX_BIAS_8 + 235;
    m.m8.mix_buffer[1] = MIX_BIAS_8 - 236;
    output_mono8(m, ring.data(), RING_BYTES - 1, 2);
    EXPECT_EQ(ring[RING_BYTES - 1], 255);
    EXPECT_EQ(ring[0], 0);
    EXPECT_EQ(m.m8.mix_buffer[0], MIX_BIAS_8);
    m.m8.mix_buffer[0] = (MIX_BIAS_8 + 235) + (uint32_t(-236) << 16);
    output_stereo8(m, ring.data(), RING_BYTES / 2 - 1 + RING_BYTES / 2, 1);  // frame 65,535 wraps to the top
    EXPECT_EQ(ring[RING_BYTES - 2], 255);
    EXPECT_EQ(ring[RING_BYTES - 1], 0);
}

TEST_F(Mixer, SixteenBitOutputIsTheSumOver1024AsUnsignedWordsAtTheRingsEnd) {
    SbMemory m{};
    m.record.output_flags = OUTPUT_16BIT | OUTPUT_STEREO;
    mixer_prepare(m);
    std::vector<uint8_t> ring(RING_BYTES, 0xEE);
    m.m16.mix_buffer[0][0] = MIX_BIAS_16 + 1024 * 1000;
    m.m16.mix_buffer[0][1] = -5;                           // below 0: 0
    m.m16.mix_buffer[1][0] = MIX_BIAS_16 + 1024 * 40'000;  // above 65,535: 65,535
    m.m16.mix_buffer[1][1] = MIX_BIAS_16;
    output_stereo16(m, ring.data(), RING_BYTES / 4 - 1, 2);
    EXPECT_EQ(read_u16(&ring[RING_BYTES - 4]), 32'768 + 1000);
    EXPECT_EQ(read_u16(&ring[RING_BYTES - 2]), 0);
    EXPECT_EQ(read_u16(&ring[0]), 65'535);
    EXPECT_EQ(read_u16(&ring[2]), 32'768);
    EXPECT_EQ(m.m16.mix_buffer[0][1], MIX_BIAS_16);
}

// load_samples through the player: the module keeps the frames in place.
class LoadSamples : public PlayerTest {
protected:
    SbMemory sb{};
    void load_on(OutputForm form, const Song& song) {
        sb.record.mixing_rate = 22'050;
        sb.record.output_flags = form == OUTPUT_STEREO16 ? (OUTPUT_16BIT | OUTPUT_STEREO) : 0;
        mixer_prepare(sb);
        player_attach(player.get(), &sb.record, &sb_driver);
        load(song);
    }
    void TearDown() override {
        player_attach(player.get(), nullptr, nullptr);
        PlayerTest::TearDown();
    }
    // The one sample's record: the module's last.
    uint32_t sample_record(uint32_t frames, uint32_t bytes_per_frame) const {
        return uint32_t(module.size()) - (frames + GUARD_FRAMES) * bytes_per_frame - SAMPLE_HEADER_SIZE;
    }
};

TEST_F(LoadSamples, SixteenBitSamplesKeepTheirHighBytesForEightBitOutput) {
    SongBuilder b;
    SongSample s = ramp_sample(300, SAMPLE_16BIT | SAMPLE_LOOP, 10);
    b.song.instruments[0].samples = {s};
    std::vector<uint8_t> before = layout(b.song);
    load_on(OUTPUT_MONO8, b.song);
    uint32_t rec = sample_record(300, 2);
    uint32_t data = rec + SAMPLE_HEADER_SIZE;
    EXPECT_EQ(read_u32(&module[rec + SAMPLE_DEVICE_ADDRESS]), data);
    for (uint32_t k = 0; k < 303; ++k) ASSERT_EQ(module[data + k], before[data + 2 * k + 1]) << k;
    EXPECT_EQ(player->pitch_scale, uint32_t((uint64_t(1) << 40) / 22'050));
}

TEST_F(LoadSamples, SixteenBitOutputAddressesWordsAtAnEvenAddress) {
    for (uint32_t pad : {0u, 1u}) {
        SCOPED_TRACE(pad);
        SongBuilder b;
        b.song.orders.resize(1 + pad, 0);  // one more order byte moves everything by one
        b.song.instruments[0].samples = {ramp_sample(50, SAMPLE_16BIT)};
        std::vector<uint8_t> before = layout(b.song);
        load_on(OUTPUT_STEREO16, b.song);
        uint32_t data = sample_record(50, 2) + SAMPLE_HEADER_SIZE;
        uint32_t even = data & ~1u;
        EXPECT_EQ(read_u32(&module[sample_record(50, 2) + SAMPLE_DEVICE_ADDRESS]), even / 2);
        for (uint32_t k = 0; k < 53; ++k)
            ASSERT_EQ(read_u16(&module[even + 2 * k]), read_u16(&before[data + 2 * k])) << k;
        EXPECT_EQ(sb.slices_per_tick, 1u);
    }
}

}  // namespace
}  // namespace sound_test
