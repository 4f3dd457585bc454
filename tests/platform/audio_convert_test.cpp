// The host's side of the sound: rate ratios, the conversion to one output
// rate, WAV recordings placed in virtual time, and the card of the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "cli/files.h"
#include "platform/host/audio_convert.h"
#include "platform/machine/machine.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace platform::host;

TEST(AudioConvert, RateRatiosAreExactForTheCardsRates) {
    struct Case {
        double in;
        int out;
        RateRatio want;
    };
    const Case cases[] = {
        {1e6 / 46, 44'100, {5'000, 10'143}},  // DSP 1.x: 1,000,000 ÷ 46 Hz
        {1e6 / 23, 48'000, {125, 138}},
        {21'739, 44'100, {21'739, 44'100}},
        {617'400.0 / 32, 44'100, {7, 16}},  // GF1 with 32 voices
        {44'100, 44'100, {1, 1}},
    };
    for (const Case& c : cases) {
        RateRatio r = rate_ratio(c.in, c.out);
        EXPECT_EQ(r.in, c.want.in) << c.in;
        EXPECT_EQ(r.out, c.want.out) << c.in;
    }
}

// A second of a sine at `hz` sampled at `rate`.
std::vector<AudioFrame> sine(double hz, double rate, double seconds, int amplitude = 10'000) {
    std::vector<AudioFrame> f(size_t(std::lround(rate * seconds)));
    for (size_t i = 0; i < f.size(); ++i) {
        int16_t v = int16_t(std::lrint(amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
        f[i] = {v, v};
    }
    return f;
}

TEST(AudioConvert, TheResamplerKeepsLengthAndPitch) {
    for (double rate : {1e6 / 46, 1e6 / 23, 21'739.0, 44'100.0}) {
        SCOPED_TRACE(rate);
        Resampler r(WAV_RATE);
        std::vector<AudioFrame> in = sine(1'000, rate, 1.0), out;
        // In uneven pieces, as the machine hands them over.
        for (size_t at = 0; at < in.size(); at += 777) {
            std::vector<AudioFrame> piece(in.begin() + at, in.begin() + std::min(in.size(), at + 777));
            r.put(rate, piece, out);
        }
        r.finish(out);
        RateRatio ratio = rate_ratio(rate, WAV_RATE);
        EXPECT_EQ(out.size(), in.size() * size_t(ratio.out) / size_t(ratio.in));
        // Frame k is the sine at k ÷ 44,100 s: no delay, no drift, no step at
        // a piece's edge, up to the last millisecond (the input ends there).
        double worst = 0;
        for (size_t k = 441; k + 44 < out.size(); ++k) {
            double ideal = 10'000 * std::sin(2 * M_PI * 1'000 * double(k) / WAV_RATE);
            worst = std::max(worst, std::fabs(out[k].left - ideal));
        }
        EXPECT_LT(worst, 8.0);
        // 1,000 Hz: 1,000 rises through the middle in the second.
        int rises = 0;
        bool low = false;
        for (const AudioFrame& f : out) {
            if (f.left < -1'000) low = true;
            if (low && f.left > 1'000) {
                ++rises;
                low = false;
            }
        }
        EXPECT_NEAR(rises, 1'000, 1);
        // However the frames come, the same frames go out.
        Resampler whole(WAV_RATE);
        std::vector<AudioFrame> at_once;
        whole.put(rate, in, at_once);
        whole.finish(at_once);
        ASSERT_EQ(at_once.size(), out.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), at_once.begin(), [](AudioFrame a, AudioFrame b) {
            return a.left == b.left && a.right == b.right;
        }));
    }
}

TEST(AudioConvert, ARunShorterThanTheFilterComesOutWholeAtItsEnd) {
    // 10 frames at 21,739 Hz: everything comes out at the end, 20 frames,
    // and a constant level stays itself in the middle of them.
    Resampler r(WAV_RATE);
    std::vector<AudioFrame> out;
    r.put(21'739, std::vector<AudioFrame>(10, AudioFrame{8'000, -8'000}), out);
    r.finish(out);
    ASSERT_EQ(out.size(), 20u);
    EXPECT_NEAR(out[10].left, 8'000, 1'200);
    EXPECT_NEAR(out[10].right, -8'000, 1'200);
    // A new rate starts a new conversion from silence.
    r.put(38'587.5, std::vector<AudioFrame>(3'859, AudioFrame{4'000, 4'000}), out);
    r.finish(out);
    EXPECT_EQ(out.size(), 20u + 3'859u * 8u / 7u);  // 38,587.5 : 44,100 is 7 : 8
    EXPECT_NEAR(out[20 + 2'000].left, 4'000, 2);
}

std::vector<uint8_t> slurp(const fs::path& p) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(cli::read_file(p.string(), bytes, error)) << error;
    return bytes;
}

TEST(AudioConvert, ARecordingPlacesEachRunAtItsTimeAndEndsAtTheRunsEnd) {
    fs::path dir = fs::temp_directory_path() / ("wav_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path path = dir / "audio.wav";
    WavRecorder wav;
    std::string error;
    ASSERT_TRUE(wav.open(path.string(), error)) << error;
    EXPECT_FALSE(fs::exists(path)) << "named only once whole";
    // A card starts at 0.5 s: silence before it. It pauses and starts again at 2 s.
    AudioRun a{44'100, std::vector<AudioFrame>(4'410, AudioFrame{1000, -1000}), NS_PER_SECOND / 2};
    AudioRun b{44'100, std::vector<AudioFrame>(100, AudioFrame{7, 7}), 2 * NS_PER_SECOND};
    wav.add(a);
    wav.add(b);
    ASSERT_TRUE(wav.finish(3 * NS_PER_SECOND, error)) << error;
    std::vector<uint8_t> bytes = slurp(path);
    ASSERT_EQ(bytes.size(), 44u + 4u * 3 * 44'100);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44), wav_header(3 * 44'100));
    auto left = [&](size_t frame) { return int16_t(bytes[44 + 4 * frame] | bytes[45 + 4 * frame] << 8); };
    auto right = [&](size_t frame) { return int16_t(bytes[46 + 4 * frame] | bytes[47 + 4 * frame] << 8); };
    EXPECT_EQ(left(22'049), 0);
    EXPECT_EQ(left(22'050), 1000);
    EXPECT_EQ(right(22'050), -1000);
    EXPECT_EQ(left(22'050 + 4'409), 1000);
    EXPECT_EQ(left(22'050 + 4'410), 0);
    EXPECT_EQ(left(88'199), 0);
    EXPECT_EQ(left(88'200), 7);
    EXPECT_EQ(left(88'299), 7);
    EXPECT_EQ(left(88'300), 0);
    // The header: PCM, 2 channels, 44,100 Hz, 16 bits.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(bytes[20] | bytes[21] << 8, 1);
    EXPECT_EQ(bytes[22] | bytes[23] << 8, 2);
    EXPECT_EQ(uint32_t(bytes[24] | bytes[25] << 8 | bytes[26] << 16), 44'100u);
    EXPECT_EQ(bytes[34] | bytes[35] << 8, 16);
    for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "audio.wav");
    fs::remove_all(dir);
}

// The samples of a recording, read back.
std::vector<int16_t> recorded(const std::vector<AudioRun>& runs, uint64_t end_ns) {
    fs::path path = fs::temp_directory_path() / ("wav_runs_" + std::to_string(::getpid()) + ".wav");
    WavRecorder wav;
    std::string error;
    EXPECT_TRUE(wav.open(path.string(), error)) << error;
    for (const AudioRun& r : runs) wav.add(r);
    EXPECT_TRUE(wav.finish(end_ns, error)) << error;
    std::vector<uint8_t> bytes = slurp(path);
    fs::remove(path);
    std::vector<int16_t> out;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) out.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    return out;
}

TEST(AudioConvert, ARunThatStartsWhereTheLastEndsGoesOnWithoutASeam) {
    // A DSP 1.x restarts its transfer at the end of each block: a new run,
    // with its time, that begins exactly where the last one ends.
    const double rate = 1e6 / 46;
    std::vector<AudioFrame> tone = sine(440, rate, 1.0);
    const size_t cut = 12'345;
    const uint64_t start = NS_PER_SECOND / 4;
    const uint64_t joint = start + uint64_t(std::ceil(double(cut) * 1e9 / rate));
    AudioRun whole{rate, tone, start};
    AudioRun first{rate, {tone.begin(), tone.begin() + ptrdiff_t(cut)}, start};
    AudioRun second{rate, {tone.begin() + ptrdiff_t(cut), tone.end()}, joint};
    std::vector<int16_t> one = recorded({whole}, 2 * NS_PER_SECOND);
    std::vector<int16_t> two = recorded({first, second}, 2 * NS_PER_SECOND);
    ASSERT_EQ(one.size(), two.size());
    EXPECT_TRUE(one == two) << "the same frames as one run";
    // A run that starts a millisecond later is a new start: silence between.
    AudioRun late = second;
    late.start_ns = joint + NS_PER_MS;
    std::vector<int16_t> gap = recorded({first, late}, 2 * NS_PER_SECOND);
    const size_t at = 2 * size_t(double(joint + NS_PER_MS / 2) * 44'100 / 1e9);
    EXPECT_EQ(gap[at], 0);
    EXPECT_NE(one[at], 0);
}

TEST(MachineSound, TheSettingsCardIsBuiltWithItsGenerationAndJumpers) {
    struct Case {
        SoundCardKind kind;
        bool present;
        uint16_t version;
    };
    const Case cases[] = {
        {SoundCardKind::None, false, 0},      {SoundCardKind::Sb1, true, 0x0105},
        {SoundCardKind::Sb2, true, 0x0200},   {SoundCardKind::Sb201, true, 0x0201},
        {SoundCardKind::SbPro, true, 0x0302}, {SoundCardKind::Sb16, true, 0x0405},
    };
    for (const Case& c : cases) {
        Settings s;
        s.sound = {c.kind, 0x240, 7, 3, 6, 0};
        Machine m(s);
        SoundBlaster* card = m.sound_blaster();
        ASSERT_EQ(card != nullptr, c.present) << int(c.kind);
        if (!card) continue;
        EXPECT_EQ(dsp_version(card->settings().generation), c.version);
        EXPECT_EQ(card->settings().base, 0x240);
        EXPECT_EQ(card->settings().irq, 7);
        EXPECT_EQ(card->settings().dma, 3);
        EXPECT_EQ(card->settings().high_dma, 6);
        // Its ports answer a reset.
        m.write8(0x246, 1);
        m.write8(0x246, 0);
        m.read8(0x24E);
        EXPECT_EQ(m.read8(0x24E) & 0x80, 0x80);
        EXPECT_EQ(m.read8(0x24A), 0xAA);
    }
}

}  // namespace
