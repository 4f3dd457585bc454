// The whole chain: a one-note module through sound start-up, each card's
// driver and model (every DSP generation with the mixer, the GF1 and the
// InterWave), the host's conversion to 44,100 Hz and the WAV recording; the
// recording's strongest frequency is the note's, and the note begins at the
// frame of the virtual time at which the card plays it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/host/audio_convert.h"
#include "platform/machine/machine.h"
#include "sound/replay.h"
#include "sound/sb_driver.h"
#include "sound/sound_start.h"
#include "tests/sound/song_fixture.h"
#include "tests/sound/strongest_frequency.h"

namespace sound_test {
namespace {

namespace fs = std::filesystem;

// A 32-frame sine cycle, looped: C-5 plays it at 8,363 × 2 ÷ 32 Hz.
Song one_note(uint8_t flags) {
    SongBuilder b(1, 64, 6);
    SongSample s;
    s.flags = SAMPLE_LOOP | flags;
    s.loop_start = 0;
    for (int i = 0; i < 32; ++i) {
        double v = std::sin(2 * M_PI * i / 32.0);
        s.frames.push_back(int16_t(std::lrint(v * ((flags & SAMPLE_16BIT) ? 30'000 : 100))));
    }
    b.song.instruments[0].samples = {s};
    b.put(0, 0, {note(61, 1)});
    return b.song;
}
constexpr double NOTE_HZ = 8'363.0 * 2 / 32;

std::vector<int16_t> read_wav(const fs::path& path, uint32_t& rate, uint16_t& channels) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(cli::read_file(path.string(), bytes, error)) << error;
    if (bytes.size() < 44) return {};
    rate = read_u32(&bytes[24]);
    channels = read_u16(&bytes[22]);
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(read_u16(&bytes[44 + 2 * i]));
    return samples;
}

// When the first tick of the song is heard: the Sound Blaster plays a tick's
// frames once the mixer's lead has passed, the GUS starts its notes in the
// tick's second phase, four timer ticks after it.
uint64_t first_tick_heard_ns = 0;
bool gus_path = false;
void note_first_tick() {
    if (first_tick_heard_ns) return;
    constexpr uint64_t NOTE_START_NS = 4 * 999'848;  // four ticks of the 1,000.152 Hz timer
    first_tick_heard_ns = platform::machine().now() + (gus_path ? NOTE_START_NS : sb_output_lag_ns());
}

TEST(Chain, AOneNoteModuleSoundsAtItsFrequencyOnEveryCard) {
    struct Case {
        const char* name;
        platform::SoundCardKind kind;
        uint8_t high_dma;
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"sb1", platform::SoundCardKind::Sb1, 0, {"BLASTER=A220 I5 D1"}},
        {"sb2", platform::SoundCardKind::Sb2, 0, {"BLASTER=A220 I5 D1"}},
        {"sb201", platform::SoundCardKind::Sb201, 0, {"BLASTER=A220 I5 D1"}},
        {"sbpro", platform::SoundCardKind::SbPro, 0, {"BLASTER=A220 I5 D1"}},
        {"sb16_8bit", platform::SoundCardKind::Sb16, 0, {"BLASTER=A220 I5 D1"}},
        {"sb16", platform::SoundCardKind::Sb16, 5, {"BLASTER=A220 I5 D1 H5"}},
        {"gus", platform::SoundCardKind::Gus, 0, {"ULTRASND=220,1,1,11,7"}},
        {"interwave", platform::SoundCardKind::InterWave, 0, {"ULTRASND=220,1,1,11,7", "INTERWAVE=1"}},
    };
    const fs::path dir = fs::path(INTRO_BINARY_DIR) / "test_sound_chain";
    fs::create_directories(dir);
    for (uint8_t flags : {uint8_t(0), SAMPLE_16BIT}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (flags ? ", 16-bit sample" : ", 8-bit sample"));
            platform::Settings s;
            s.echo_console = false;
            s.sound = {c.kind, 0x220, 5, 1, c.high_dma, 1024};
            s.environment = c.environment;
            platform::boot(s);
            // The card starts after a while, as the intro's sound does after
            // its banner.
            platform::machine().advance_to(platform::NS_PER_SECOND / 3);
            sound_reset();
            timer_reset();
            sound_init();
            ASSERT_TRUE(sound_active);
            gus_path = c.kind == platform::SoundCardKind::Gus || c.kind == platform::SoundCardKind::InterWave;
            first_tick_heard_ns = 0;
            replay_set_observer(nullptr, &note_first_tick);
            std::vector<uint8_t> module = layout(one_note(flags));
            music_start(module.data(), 64);

            fs::path path = dir / (std::string(c.name) + (flags ? "_16" : "_8") + ".wav");
            platform::host::WavRecorder wav;
            std::string error;
            ASSERT_TRUE(wav.open(path.string(), error)) << error;
            platform::Machine& m = platform::machine();
            const uint64_t end = 3 * platform::NS_PER_SECOND;
            while (m.now() < end) {
                m.advance_to(std::min(end, m.now() + 5 * platform::NS_PER_MS));
                std::lock_guard lock(m.device_mutex);
                wav.add_all(m.audio);
            }
            music_stop();
            replay_set_observer(nullptr, nullptr);
            ASSERT_TRUE(wav.finish(end, error)) << error;
            sound_reset();
            timer_reset();

            uint32_t rate = 0;
            uint16_t channels = 0;
            std::vector<int16_t> samples = read_wav(path, rate, channels);
            EXPECT_EQ(rate, 44'100u);
            EXPECT_EQ(channels, 2);
            ASSERT_EQ(samples.size(), 2u * 3 * 44'100);
            // One second from 1 s on: the note has long started.
            std::vector<double> left;
            for (size_t i = 44'100; i < 2 * 44'100; ++i) left.push_back(samples[2 * i]);
            EXPECT_NEAR(spectral_peak(left, 44'100), NOTE_HZ, 1.0);
            double energy = 0;
            for (double v : left) energy += v * v;
            EXPECT_GT(std::sqrt(energy / double(left.size())), 500.0) << "the note is audible";
            // The loop's seam passes every 32 sample frames: no step between
            // two output frames is much steeper than the sine's own slope.
            double peak = 0, steepest = 0;
            for (size_t i = 1; i < left.size(); ++i) {
                peak = std::max(peak, std::abs(left[i]));
                steepest = std::max(steepest, std::abs(left[i] - left[i - 1]));
            }
            EXPECT_LT(steepest, 1.5 * 2 * M_PI * NOTE_HZ / 44'100 * peak)
                << "a click at the loop's seam: step " << steepest << " of peak " << peak;
            // WAV frame n is virtual time n ÷ 44,100: the note crosses half
            // its level within its rise (the GUS's volume ramp of about 2 ms,
            // the 16-bit mixer's 64 frames, the sine's first twelfth) of the
            // moment the card plays the first tick.
            ASSERT_GT(first_tick_heard_ns, 0u);
            size_t onset = 0;
            while (onset < samples.size() / 2 && std::abs(samples[2 * onset]) < peak / 2) ++onset;
            const double heard = double(first_tick_heard_ns) * 44'100 / 1e9;
            EXPECT_GE(double(onset), heard - 2) << "the note comes before its time";
            EXPECT_LE(double(onset), heard + 3e-3 * 44'100) << "the note comes late";
        }
    }
}

}  // namespace
}  // namespace sound_test
