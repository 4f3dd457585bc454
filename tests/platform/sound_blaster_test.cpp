// The Sound Blaster model driven by a driver's register sequences: reset
// handshake, version, rates, interrupts, acknowledgement, the output forms.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/sb_rig.h"

namespace {

using namespace sbtest;
using platform::DspGeneration;

// What each generation does with the driver's start-up, and the first three
// interrupt times of its 64 KiB ring (computed apart from the model).
struct Generation {
    const char* name;
    DspGeneration g;
    int major, minor;
    int dsp_type;
    FrameRate rate;
    uint64_t frames_in_a_second;
    bool stereo, sixteen;
    uint64_t irq_ns[3];
};

const Generation GENERATIONS[] = {
    {"1.05",
     DspGeneration::V1_05,
     1,
     5,
     1,
     {1000000, 46},
     21739,
     false,
     false,
     {3014656000, 6029312000, 9043968000}},
    {"2.00",
     DspGeneration::V2_00,
     2,
     0,
     2,
     {1000000, 46},
     21739,
     false,
     false,
     {3014656000, 6029312000, 9043968000}},
    {"2.01",
     DspGeneration::V2_01,
     2,
     1,
     3,
     {1000000, 23},
     43478,
     false,
     false,
     {1507328000, 3014656000, 4521984000}},
    {"3.02",
     DspGeneration::V3_02,
     3,
     2,
     4,
     {21739, 1},
     21739,
     true,
     false,
     {1507337045, 3014674089, 4522011133}},
    {"4.05",
     DspGeneration::V4_05,
     4,
     5,
     5,
     {44100, 1},
     44100,
     true,
     true,
     {371519275, 743038549, 1114557824}},
};

// A known pattern for the ring: every byte different from its neighbours,
// covering all values.
uint8_t ramp8(uint32_t i) { return uint8_t(i * 7 + 3); }
uint16_t ramp16(uint32_t i) { return uint16_t(i * 40503u + 12345u); }

void fill_ramp8(uint8_t* ring) {
    for (uint32_t i = 0; i < RING_BYTES; ++i) ring[i] = ramp8(i);
}
void fill_ramp16(uint8_t* ring) {
    for (uint32_t i = 0; i < RING_BYTES / 2; ++i) {
        ring[2 * i] = uint8_t(ramp16(i));
        ring[2 * i + 1] = uint8_t(ramp16(i) >> 8);
    }
}

TEST(SoundBlaster, ProbeAndInitGiveEachGenerationsVersionRateAndForm) {
    for (const Generation& gen : GENERATIONS) {
        SCOPED_TRACE(gen.name);
        Rig r(card(gen.g));
        ASSERT_TRUE(r.probe());
        EXPECT_EQ(r.p.dsp_type, gen.dsp_type);
        r.init();
        EXPECT_TRUE(r.blaster.playing());
        EXPECT_EQ(r.blaster.rate(), gen.rate);
        EXPECT_EQ(r.blaster.stereo(), gen.stereo);
        EXPECT_EQ(r.blaster.sixteen_bit(), gen.sixteen);
        r.run_for(NS_PER_S);
        EXPECT_EQ(r.blaster.frames_out(), gen.frames_in_a_second);
        EXPECT_DOUBLE_EQ(r.out.rate(), double(gen.rate.num) / double(gen.rate.den));
    }
}

TEST(SoundBlaster, VersionAnswersMajorThenMinor) {
    for (const Generation& gen : GENERATIONS) {
        SCOPED_TRACE(gen.name);
        Rig r(card(gen.g));
        ASSERT_EQ(r.dsp_reset(), 0xAA);
        ASSERT_TRUE(r.dsp_write(0xE1));
        EXPECT_EQ(r.dsp_read(), gen.major);
        EXPECT_EQ(r.dsp_read(), gen.minor);
        // Nothing more waits; the data port repeats the last byte.
        EXPECT_EQ(r.in(0x22E) & 0x80, 0);
        EXPECT_EQ(r.in(0x22A), gen.minor);
    }
}

TEST(SoundBlaster, ResetAnswersAfterTheFallingEdgeAndAPoll) {
    Rig r(card(DspGeneration::V4_05));
    EXPECT_EQ(r.in(0x22E), 0x7F);  // nothing waiting at power-on
    r.put(0x226, 1);
    EXPECT_EQ(r.in(0x22E), 0x7F);  // held in reset: no answer yet
    r.put(0x226, 0);
    EXPECT_EQ(r.in(0x22E), 0x7F);  // the answer takes one more poll
    EXPECT_EQ(r.in(0x22E), 0xFF);
    EXPECT_EQ(r.in(0x22A), 0xAA);
    EXPECT_EQ(r.in(0x22E), 0x7F);
    // A 0 without a preceding 1 is no reset.
    r.put(0x226, 0);
    EXPECT_EQ(r.in(0x22E), 0x7F);
    EXPECT_EQ(r.in(0x22E), 0x7F);
    // The driver's loop sees the wait and the answer.
    EXPECT_EQ(r.dsp_reset(), 0xAA);
    EXPECT_EQ(r.status_polls, 2);
}

TEST(SoundBlaster, WithoutACardAtThePortTheResetFails) {
    Rig none(card(DspGeneration::V4_05), /*card_present=*/false);
    EXPECT_EQ(none.dsp_reset(), 0xFF);  // the open bus: bit 7 set, but no 0xAA
    EXPECT_FALSE(none.probe());

    // A card at 0x240 does not answer at 0x220.
    SoundBlasterSettings at240 = card(DspGeneration::V4_05);
    at240.base = 0x240;
    Rig elsewhere(at240);
    elsewhere.port_base = 0x220;
    EXPECT_FALSE(elsewhere.probe());
    elsewhere.port_base = 0x240;
    EXPECT_TRUE(elsewhere.probe());
}

TEST(SoundBlaster, WriteStatusIsBusyForOneReadAfterEachWrite) {
    Rig r(card(DspGeneration::V3_02));
    EXPECT_EQ(r.in(0x22C), 0x7F);
    r.put(0x22C, 0xD1);
    EXPECT_EQ(r.in(0x22C), 0xFF);
    EXPECT_EQ(r.in(0x22C), 0x7F);
    EXPECT_EQ(r.in(0x22C), 0x7F);
    // Each of the driver's writes after the first waits through one busy read.
    ASSERT_TRUE(r.dsp_write(0xD3));
    EXPECT_EQ(r.status_polls, 1);
    ASSERT_TRUE(r.dsp_write(0xD1));
    EXPECT_EQ(r.status_polls, 2);
    ASSERT_TRUE(r.dsp_write(0xD3));
    EXPECT_EQ(r.status_polls, 2);
}

TEST(SoundBlaster, InterruptsComeOncePerRingAndThePlayPositionFollowsTheFrames) {
    for (const Generation& gen : GENERATIONS) {
        SCOPED_TRACE(gen.name);
        Rig r(card(gen.g));
        ASSERT_TRUE(r.probe());
        r.init();
        // Look at the play position 97 times across three ring passes.
        const uint64_t end = gen.irq_ns[2] + 1000;
        for (uint64_t t = end / 97; t <= end; t += end / 97) {
            r.run_to(t);
            uint64_t frames = r.blaster.frames_out();
            uint32_t expected = uint32_t(gen.stereo ? frames : frames & ~uint64_t(1));
            ASSERT_EQ(r.dma_play_position(), expected) << "at " << t << " ns";
        }
        r.run_to(end);
        ASSERT_EQ(r.irq_times.size(), 3u);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r.irq_times[k], gen.irq_ns[k]) << "interrupt " << k;
        EXPECT_EQ(r.blaster.interrupts(), 3u);
    }
}

TEST(SoundBlaster, AnUnacknowledgedInterruptRaisesNoNewEdge) {
    struct Case {
        const char* name;
        DspGeneration g;
        int high_dma;
        uint16_t ack_port, other_port;
        uint64_t block_ns;  // about one ring pass
    };
    const Case cases[] = {
        {"8-bit, 2.01", DspGeneration::V2_01, 5, 0x22E, 0x22F, 1507328000},
        {"8-bit, 4.05", DspGeneration::V4_05, 0, 0x22E, 0x22F, 743038549},
        {"16-bit, 4.05", DspGeneration::V4_05, 5, 0x22F, 0x22E, 371519275},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(card(c.g, c.high_dma));
        ASSERT_TRUE(r.probe());
        r.init();
        r.handler = [&] { r.eoi(r.blaster.pic_line()); };  // forgets the card
        r.run_for(3 * c.block_ns + 1000);
        EXPECT_EQ(r.irq_times.size(), 1u);
        // The other port acknowledges the other kind only.
        r.in(c.other_port);
        r.run_for(c.block_ns);
        EXPECT_EQ(r.irq_times.size(), 1u);
        r.in(c.ack_port);
        r.run_for(c.block_ns);
        EXPECT_EQ(r.irq_times.size(), 2u);
    }
}

TEST(SoundBlaster, Dsp1SingleCycleStopsAtItsEndUntilRestarted) {
    Rig r(card(DspGeneration::V1_05));
    ASSERT_TRUE(r.probe());
    r.init();
    r.handler = [&] {
        r.in(0x22E);
        r.eoi(r.blaster.pic_line());
    };
    r.run_to(10 * NS_PER_S);
    ASSERT_EQ(r.irq_times.size(), 1u);
    EXPECT_EQ(r.irq_times[0], 3014656000u);
    EXPECT_FALSE(r.blaster.playing());
    EXPECT_EQ(r.blaster.frames_out(), 65536u);
    EXPECT_EQ(r.blaster.next_event(), UINT64_MAX);
    // The DMA channel auto-initialised and waits at the ring's start.
    EXPECT_EQ(r.dma.next_address(1), RING_ADDRESS);

    // 14h again: another block from now.
    for (uint8_t b : {0x14, 0xFF, 0xFF}) r.dsp_write(b);
    EXPECT_TRUE(r.blaster.playing());
    r.run_to(20 * NS_PER_S);
    ASSERT_EQ(r.irq_times.size(), 2u);
    EXPECT_EQ(r.irq_times[1], 10 * NS_PER_S + 3014656000u);
    EXPECT_EQ(r.blaster.frames_out(), 2 * 65536u);
}

TEST(SoundBlaster, A14hBeforeTheBlockEndsRestartsTheCountWithoutLosingASample) {
    Rig r(card(DspGeneration::V1_05));
    ASSERT_TRUE(r.probe());
    r.init();
    // Off the 46 us sample grid: 32,608 frames are out by then.
    r.run_to(1'500'010'000);
    ASSERT_EQ(r.blaster.frames_out(), 32608u);
    for (uint8_t b : {0x14, 0xFF, 0xFF}) r.dsp_write(b);
    r.run_to(4 * NS_PER_S);
    // No interrupt at the old block end; the new block counts from the
    // restart, on the same sample clock.
    EXPECT_TRUE(r.irq_times.empty());
    EXPECT_EQ(r.blaster.frames_out(), 4 * NS_PER_S / 46000);
    r.run_to(5 * NS_PER_S);
    ASSERT_EQ(r.irq_times.size(), 1u);
    EXPECT_EQ(r.irq_times[0], (32608u + 65536u) * uint64_t(46000));
}

TEST(SoundBlaster, FramesAreTheRingContentsInEachForm) {
    struct Case {
        const char* name;
        DspGeneration g;
        int high_dma;
        std::vector<uint8_t> restart;  // a DSP 4.x command replacing the driver's start
        bool sixteen, stereo, is_signed;
        uint32_t frames;  // runs past one ring pass
    };
    const Case cases[] = {
        {"8-bit mono, 1.05 (14h)", DspGeneration::V1_05, 5, {}, false, false, false, 66000},
        {"8-bit mono, 2.01 (90h)", DspGeneration::V2_01, 5, {}, false, false, false, 66000},
        {"8-bit stereo, 3.02 (mixer)", DspGeneration::V3_02, 5, {}, false, true, false, 33000},
        {"8-bit stereo, 4.05 (C6h)", DspGeneration::V4_05, 0, {}, false, true, false, 33000},
        {"16-bit stereo, 4.05 (B6h)", DspGeneration::V4_05, 5, {}, true, true, false, 17000},
        {"16-bit stereo signed", DspGeneration::V4_05, 5, {0xB6, 0x30, 0xFF, 0x7F}, true, true, true, 17000},
        {"16-bit mono signed", DspGeneration::V4_05, 5, {0xB6, 0x10, 0xFF, 0x7F}, true, false, true, 33000},
        {"8-bit stereo signed", DspGeneration::V4_05, 0, {0xC6, 0x30, 0xFF, 0xFF}, false, true, true, 33000},
        {"8-bit mono signed", DspGeneration::V4_05, 0, {0xC6, 0x10, 0xFF, 0xFF}, false, false, true, 66000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(card(c.g, c.high_dma));
        ASSERT_TRUE(r.probe());
        r.init(c.sixteen ? fill_ramp16 : fill_ramp8);
        for (uint8_t b : c.restart) r.dsp_write(b);
        FrameRate rate = r.blaster.rate();
        r.run_to((uint64_t(c.frames) * rate.den * NS_PER_S + rate.num - 1) / rate.num);
        std::vector<AudioFrame> frames = r.take_frames();
        ASSERT_EQ(frames.size(), c.frames);

        const int channels = c.stereo ? 2 : 1;
        const uint32_t ring_samples = c.sixteen ? RING_BYTES / 2 : RING_BYTES;
        auto expected = [&](uint32_t n) -> int16_t {
            uint32_t i = n % ring_samples;
            if (c.sixteen) return c.is_signed ? int16_t(ramp16(i)) : int16_t(ramp16(i) ^ 0x8000);
            return c.is_signed ? int16_t(int8_t(ramp8(i)) * 256) : int16_t((ramp8(i) - 128) * 256);
        };
        // The samples at either end of their range are counted, in every
        // form, as the card takes them.
        uint64_t at_full_scale = 0;
        for (uint32_t n = 0; n < c.frames * uint32_t(channels); ++n) {
            uint32_t i = n % ring_samples;
            uint32_t raw = c.sixteen ? ramp16(i) : ramp8(i);
            uint32_t top = c.sixteen ? 0xFFFF : 0xFF, mid = c.sixteen ? 0x8000 : 0x80;
            if (c.is_signed) raw ^= mid;  // the same ends in the signed form
            at_full_scale += raw == 0 || raw == top;
        }
        EXPECT_GT(at_full_scale, 0u);
        EXPECT_EQ(r.blaster.full_scale_samples(), at_full_scale);
        EXPECT_EQ(r.blaster.samples_read(), uint64_t(c.frames) * uint64_t(channels));
        int wrong = 0;
        for (uint32_t f = 0; f < c.frames && wrong < 5; ++f) {
            int16_t left = expected(f * channels);
            int16_t right = expected(f * channels + channels - 1);
            if (frames[f].left != left || frames[f].right != right) {
                ADD_FAILURE() << "frame " << f << ": " << frames[f].left << "," << frames[f].right
                              << " instead of " << left << "," << right;
                ++wrong;
            }
        }
    }
}

TEST(SoundBlaster, SpeakerOffSilencesTheOlderDspsButNotTheSixteenBitCard) {
    for (const Generation& gen : GENERATIONS) {
        SCOPED_TRACE(gen.name);
        Rig r(card(gen.g));
        ASSERT_TRUE(r.probe());
        // The speaker is off after a reset; D3h switches it off again.
        r.dsp_write(0xD1);
        r.dsp_write(0xD3);
        r.init(gen.sixteen ? fill_ramp16 : fill_ramp8, /*speaker=*/false);
        EXPECT_FALSE(r.blaster.speaker_on());
        r.run_to(gen.irq_ns[0]);
        std::vector<AudioFrame> frames = r.take_frames();
        bool all_silent = std::all_of(frames.begin(), frames.end(),
                                      [](AudioFrame f) { return f.left == 0 && f.right == 0; });
        EXPECT_EQ(all_silent, !gen.sixteen);
        // The transfer runs on regardless: the ring is read and the block ends.
        EXPECT_EQ(r.irq_times.size(), 1u);
        EXPECT_EQ(r.irq_times[0], gen.irq_ns[0]);
    }
}

TEST(SoundBlaster, SteppedRunsAreBitExactWhateverTheSteps) {
    for (DspGeneration g : {DspGeneration::V1_05, DspGeneration::V3_02, DspGeneration::V4_05}) {
        std::vector<AudioFrame> reference;
        std::vector<uint64_t> reference_irqs;
        for (uint64_t step : {uint64_t(0), uint64_t(1'000'000), uint64_t(333'333), uint64_t(7'919)}) {
            SCOPED_TRACE(testing::Message() << "generation " << int(g) << ", step " << step);
            Rig r(card(g));
            ASSERT_TRUE(r.probe());
            r.init(g == DspGeneration::V4_05 ? fill_ramp16 : fill_ramp8);
            r.run_to(7 * NS_PER_S, step);
            std::vector<AudioFrame> frames = r.take_frames();
            if (step == 0) {
                reference = frames;
                reference_irqs = r.irq_times;
                continue;
            }
            ASSERT_EQ(frames.size(), reference.size());
            EXPECT_TRUE(std::equal(
                frames.begin(), frames.end(), reference.begin(),
                [](AudioFrame a, AudioFrame b) { return a.left == b.left && a.right == b.right; }));
            EXPECT_EQ(r.irq_times, reference_irqs);
        }
    }
}

TEST(SoundBlaster, AMaskedChannelStarvesTheDspAndDelaysTheBlockEnd) {
    Rig r(card(DspGeneration::V2_01));
    ASSERT_TRUE(r.probe());
    r.init(fill_ramp8);
    r.run_to(NS_PER_S / 2);
    r.take_frames();
    r.put(0x0A, 0x05);  // mask channel 1
    r.run_to(NS_PER_S * 3 / 4);
    std::vector<AudioFrame> starved = r.take_frames();
    EXPECT_EQ(starved.size(), 32608u - 21739u);
    EXPECT_TRUE(std::all_of(starved.begin(), starved.end(), [](AudioFrame f) { return f.left == 0; }));
    r.put(0x0A, 0x01);
    r.run_to(2 * NS_PER_S);
    // 10,869 frames went by without data: the block ends that much later.
    ASSERT_EQ(r.irq_times.size(), 1u);
    EXPECT_EQ(r.irq_times[0], (65536u + 10869u) * 23000u);
    // Playback resumes with the byte that was due when the channel closed.
    std::vector<AudioFrame> resumed = r.take_frames();
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed[0].left, int16_t((ramp8(21739) - 128) * 256));
}

TEST(SoundBlaster, MixerStereoSwitchActsOnTheProCardOnly) {
    struct Case {
        const char* name;
        DspGeneration g;
        bool has_mixer;
        bool plays_stereo;
    };
    const Case cases[] = {
        {"2.01", DspGeneration::V2_01, false, false},
        {"3.02", DspGeneration::V3_02, true, true},
        {"4.05", DspGeneration::V4_05, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(card(c.g));
        ASSERT_EQ(r.dsp_reset(), 0xAA);
        r.put(0x224, SbMixer::REG_OUTPUT);
        r.put(0x225, 0x22);
        EXPECT_EQ(r.in(0x225), c.has_mixer ? 0x22 : 0xFF);
        // The old command set: 8-bit through 14h at time constant 233.
        for (uint8_t b : {0x40, 233, 0x14, 0xFF, 0xFF}) r.dsp_write(b);
        EXPECT_EQ(r.blaster.stereo(), c.plays_stereo);
        EXPECT_EQ(r.blaster.rate(), (c.plays_stereo ? FrameRate{21739, 1} : FrameRate{1000000, 23}));
        if (!c.has_mixer) continue;
        EXPECT_EQ(r.blaster.mixer().output_filter(), false);
        // Register 0 resets the mixer.
        r.put(0x224, SbMixer::REG_RESET);
        r.put(0x225, 0);
        r.put(0x224, SbMixer::REG_OUTPUT);
        EXPECT_EQ(r.in(0x225), 0x00);
        EXPECT_TRUE(r.blaster.mixer().output_filter());
    }
}

TEST(SoundBlaster, HighSpeedModeTakesNoCommandsUntilReset) {
    struct Case {
        const char* name;
        DspGeneration g;
        bool locked;
    };
    const Case cases[] = {
        {"2.01", DspGeneration::V2_01, true},
        {"3.02", DspGeneration::V3_02, true},
        {"4.05", DspGeneration::V4_05, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(card(c.g));
        ASSERT_EQ(r.dsp_reset(), 0xAA);
        for (uint8_t b : {0x40, 233, 0x48, 0xFF, 0xFF, 0x90, 0xE1}) r.dsp_write(b);
        EXPECT_TRUE(r.blaster.playing());
        EXPECT_EQ(r.in(0x22E) == 0xFF, !c.locked);
        // A reset ends the transfer and the lock.
        EXPECT_EQ(r.dsp_reset(), 0xAA);
        EXPECT_FALSE(r.blaster.playing());
        r.dsp_write(0xE1);
        EXPECT_EQ(r.dsp_read(), int(dsp_version(c.g) >> 8));
    }
}

TEST(SoundBlaster, CommandsOfLaterGenerationsAreIgnored) {
    // 1Ch and 48h (2.00), 90h (2.01), 41h and C6h (4.x) mean nothing to a
    // 1.05: none starts a transfer, and the bytes after them are commands.
    Rig r(card(DspGeneration::V1_05));
    ASSERT_EQ(r.dsp_reset(), 0xAA);
    for (uint8_t b : {0x1C, 0x90, 0x41, 0xC6}) r.dsp_write(b);
    EXPECT_FALSE(r.blaster.playing());
    r.dsp_write(0xE1);
    EXPECT_EQ(r.dsp_read(), 1);
    EXPECT_EQ(r.dsp_read(), 5);
}

TEST(SoundBlaster, IrqTwoIsRaisedOnLineNine) {
    SoundBlasterSettings s = card(DspGeneration::V2_01);
    s.irq = 2;
    Rig r(s);
    EXPECT_EQ(r.blaster.pic_line(), 9);
    ASSERT_TRUE(r.probe());
    r.init();
    r.handler = [&] {
        r.in(0x22E);
        r.eoi(9);
    };
    r.run_for(2 * NS_PER_S);
    EXPECT_EQ(r.irq_times.size(), 1u);
    EXPECT_FALSE(r.pic.requested(2));
}

}  // namespace
