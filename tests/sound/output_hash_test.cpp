// The exact output of the sound paths over a stretch of the intro's song,
// pinned by hashes: the mixer alone in each output form (the bytes it hands
// to the ring, tick by tick), and the whole virtual PC with each kind of card
// (the frames the card puts out, with the rate and start of every run). Any
// change to the mixer, the replay, the DMA, the DSP or the GF1 model that
// alters a single sample changes a hash; a change that only makes them
// faster leaves them all as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "sound/mixer.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/sb_driver.h"
#include "sound/sound_start.h"
#include "sound/timer.h"
#include "tests/sound/song_fixture.h"

namespace sound_test {
namespace {

using namespace sound;

// FNV-1a, 64 bits.
struct Hash {
    uint64_t value = 0xCBF2'9CE4'8422'2325ull;
    void byte(uint8_t b) {
        value ^= b;
        value *= 0x0000'0100'0000'01B3ull;
    }
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) byte(b[i]);
    }
    void u64(uint64_t v) { bytes(&v, sizeof v); }
};

int probe_ok(DeviceRecord&) { return 1; }
void init_nothing(DeviceRecord&, const platform::LowBlock&) {}
void shutdown_nothing(DeviceRecord&) {}
const SoundDriver MIXER_ONLY = {&probe_ok,        &init_nothing,    &shutdown_nothing, &sb_set_master_volume,
                                &sb_load_samples, &sb_set_tick_rate};

// The replay and one output form's channel mixers, whole ticks into a ring,
// without the scheduler or a card; `seconds` of the song at 44,100 Hz.
uint64_t mixer_hash(OutputForm form, std::vector<uint8_t> module, double seconds) {
    platform::Settings settings;
    settings.echo_console = false;
    platform::boot(settings);
    timer_reset();
    auto memory = std::make_unique<SbMemory>();
    auto player = std::make_unique<PlayerState>();
    std::vector<uint8_t> ring(RING_BYTES);
    SbMemory& m = *memory;
    std::memset(&m, 0, sizeof m);
    m.record.mixing_rate = 44'100;
    m.record.output_flags = form == OUTPUT_STEREO16  ? (OUTPUT_16BIT | OUTPUT_STEREO)
                            : form == OUTPUT_STEREO8 ? OUTPUT_STEREO
                                                     : 0;
    mixer_prepare(m);
    sb_set_master_volume(m.record, MASTER_VOLUME);
    m.slices_per_tick = 2;
    sb_set_tick_rate(m.record, INITIAL_TICK_RATE);
    player_attach(player.get(), &m.record, &MIXER_ONLY);
    module_load(module.data(), *player, 63);

    const uint32_t frame_bytes = form == OUTPUT_STEREO16 ? 4 : form == OUTPUT_STEREO8 ? 2 : 1;
    const uint64_t frames = uint64_t(seconds * 44'100);
    Hash h;
    uint32_t write_position = 0;
    for (uint64_t done = 0; done < frames;) {
        replay_tick();
        m.frames_per_tick = m.next_frames_per_tick;
        for (uint32_t ch = 0; ch < player->header.channel_count; ++ch) {
            ChannelState& c = player->channels[ch];
            switch (form) {
            case OUTPUT_MONO8: mix_mono8(m, c, player_module(), m.frames_per_tick); break;
            case OUTPUT_STEREO8: mix_stereo8(m, c, player_module(), m.frames_per_tick); break;
            default: mix_stereo16(m, c, player_module(), m.frames_per_tick); break;
            }
        }
        switch (form) {
        case OUTPUT_MONO8: output_mono8(m, ring.data(), write_position, m.frames_per_tick); break;
        case OUTPUT_STEREO8: output_stereo8(m, ring.data(), write_position, m.frames_per_tick); break;
        default: output_stereo16(m, ring.data(), write_position, m.frames_per_tick); break;
        }
        for (uint32_t i = 0; i < m.frames_per_tick * frame_bytes; ++i) {
            h.byte(ring[(write_position * frame_bytes + i) & (RING_BYTES - 1)]);
        }
        write_position += m.frames_per_tick;
        done += m.frames_per_tick;
    }
    player_attach(nullptr, nullptr, nullptr);
    return h.value;
}

// The whole virtual PC in stepped time with the card `--sound` names, started
// as the intro starts it, stepped a millisecond at a time.
uint64_t pc_hash(const std::string& card, double seconds, uint64_t& frames_out, int32_t& peak) {
    std::string arg0 = "test", arg1 = "--headless", arg2 = "--sound=" + card;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    platform::host::Options options;
    options.title = "test";
    EXPECT_EQ(platform::host::parse_options(3, argv, "test", options), -1);
    options.settings.echo_console = false;
    platform::boot(options.settings);
    sound_reset();
    timer_reset();
    sound_init();
    EXPECT_TRUE(sound_active);
    std::vector<uint8_t> module(data::MODULE.begin(), data::MODULE.end());
    music_start(module.data(), 63);

    platform::Machine& m = platform::machine();
    Hash h;
    frames_out = 0;
    peak = 0;
    const uint64_t end = uint64_t(seconds * 1e9);
    while (m.now() < end) {
        m.advance_to(std::min(end, m.now() + platform::NS_PER_MS));
        std::lock_guard lock(m.device_mutex);
        for (platform::AudioRun run; m.audio.take(run);) {
            h.u64(std::bit_cast<uint64_t>(run.rate_hz));
            h.u64(run.start_ns);
            h.bytes(run.frames.data(), run.frames.size() * sizeof(platform::AudioFrame));
            frames_out += run.frames.size();
            for (const platform::AudioFrame& f : run.frames) {
                peak = std::max({peak, std::abs(int32_t(f.left)), std::abs(int32_t(f.right))});
            }
        }
    }
    music_stop();
    sound_reset();
    timer_reset();
    return h.value;
}

// The song, and a small one that reaches what the song may not: ping-pong
// and one-shot 16-bit samples, envelopes, retriggers and note delays.
TEST(OutputHash, TheMixerAloneGivesTheSameBytesInEachForm) {
    struct Case {
        const char* song;
        OutputForm form;
        uint64_t hash;
    };
    const Case cases[] = {
        {"intro", OUTPUT_MONO8, 0x1361'56AF'C274'120Eull},
        {"intro", OUTPUT_STEREO8, 0x9556'4F70'8BB2'8F45ull},
        {"intro", OUTPUT_STEREO16, 0xA7E1'BB1C'9411'EF0Full},
        {"rich", OUTPUT_MONO8, 0x5A2B'7FF1'3FA4'C57Eull},
        {"rich", OUTPUT_STEREO8, 0x5EB7'D3C8'4A67'DC90ull},
        {"rich", OUTPUT_STEREO16, 0xDABF'3E8F'3B47'6D0Eull},
    };
    const std::vector<uint8_t> intro(data::MODULE.begin(), data::MODULE.end());
    const std::vector<uint8_t> rich = layout(rich_song());
    // Each way of the 16-bit form's loops (those the processor has) gives
    // the same bytes.
    for (MixerLoops loops : {MixerLoops::Avx512, MixerLoops::Avx2, MixerLoops::Plain}) {
        const MixerLoops was = mixer_set_loops(loops);
        for (const Case& c : cases) {
            if (loops != MixerLoops::Avx512 && c.form != OUTPUT_STEREO16) continue;
            SCOPED_TRACE(testing::Message()
                         << c.song << ", form " << int(c.form) << ", loops " << int(loops));
            const bool is_intro = std::string(c.song) == "intro";
            const uint64_t hash = mixer_hash(c.form, is_intro ? intro : rich, is_intro ? 30.0 : 5.0);
            EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
        }
        mixer_set_loops(was);
    }
}

TEST(OutputHash, TheVirtualPcGivesTheSameFramesWithEachCard) {
    struct Case {
        const char* card;
        uint64_t frames;  // at the card's own rate
        uint64_t hash;
    };
    const Case cases[] = {
        {"sb16", 881'955, 0xA7C6'8B8B'10F0'D3FBull},
        {"sbpro", 434'758, 0xFB67'5C21'F7EF'797Dull},
        {"sb1", 434'760, 0x98AD'20AF'6B06'18D5ull},
        {"gus", 771'750, 0xAD09'C63C'C0AB'B544ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        uint64_t frames = 0;
        int32_t peak = 0;
        const uint64_t hash = pc_hash(c.card, 20.0, frames, peak);
        EXPECT_EQ(frames, c.frames);
        EXPECT_GT(peak, 8'000) << "the song is heard";
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
}

}  // namespace
}  // namespace sound_test
