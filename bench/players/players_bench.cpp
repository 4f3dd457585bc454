// The embedded song rendered by our sound paths and, in the same rounds, by
// two other module players (libxmp and libopenmpt, from the XM file that
// mod2xm exports at build time), all at 44,100 Hz with linear interpolation
// where the rate is ours to choose. Each round renders the same ten seconds
// of the song with every player in turn, so the ratios are taken between
// neighbours in time. x_realtime: seconds of sound per second of work.
#include <benchmark/benchmark.h>

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_copy.h"
#include "cli/files.h"
#include "data/embedded.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "sound/mixer.h"
#include "sound/module.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/sound_start.h"
#include "sound/timer.h"

namespace {

using namespace sound;

constexpr uint32_t RATE = 44'100;
constexpr double CHUNK_SECONDS = 10.0;
constexpr uint64_t CHUNK_FRAMES = uint64_t(CHUNK_SECONDS * RATE);
constexpr int ROUNDS = 16;  // 160 s: about one pass of the song

// What a renderer made of its last chunk: the loudest sample, so that a
// player that plays nothing cannot pass for a fast one.
struct Chunk {
    int32_t peak = 0;
};

void note_peak(Chunk& c, const int16_t* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) c.peak = std::max(c.peak, std::abs(int32_t(samples[i])));
}

// ---- Ours, the mixer alone: replay_tick and the channel mixers of one
// output form, whole ticks into a ring, with no virtual PC around them.

int bench_probe(DeviceRecord&) { return 1; }
void bench_init(DeviceRecord&, const platform::LowBlock&) {}
void bench_shutdown(DeviceRecord&) {}
const SoundDriver MIXER_ONLY = {&bench_probe,          &bench_init,      &bench_shutdown,
                                &sb_set_master_volume, &sb_load_samples, &sb_set_tick_rate};

struct MixerSong {
    std::unique_ptr<SbMemory> memory = std::make_unique<SbMemory>();
    std::unique_ptr<PlayerState> player = std::make_unique<PlayerState>();
    std::vector<uint8_t> module{data::MODULE.begin(), data::MODULE.end()};
    std::vector<uint8_t> ring = std::vector<uint8_t>(RING_BYTES);
    uint32_t write_position = 0;
    uint64_t frames_left = 0;  // of the tick mixed last, not yet counted

    explicit MixerSong(OutputForm form) {
        platform::Settings settings;
        settings.echo_console = false;
        platform::boot(settings);
        timer_reset();
        SbMemory& m = *memory;
        std::memset(&m, 0, sizeof m);
        m.record.mixing_rate = RATE;
        m.record.output_flags = form == OUTPUT_STEREO16  ? (OUTPUT_16BIT | OUTPUT_STEREO)
                                : form == OUTPUT_STEREO8 ? OUTPUT_STEREO
                                                         : 0;
        mixer_prepare(m);
        sb_set_master_volume(m.record, MASTER_VOLUME);
        m.slices_per_tick = 2;
        sb_set_tick_rate(m.record, INITIAL_TICK_RATE);
        player_attach(player.get(), &m.record, &MIXER_ONLY);
        module_load(module.data(), *player, 63);
    }
    ~MixerSong() { player_attach(nullptr, nullptr, nullptr); }

    void render(uint64_t frames, Chunk& chunk) {
        SbMemory& m = *memory;
        chunk = {};
        for (uint64_t done = 0; done < frames;) {
            replay_tick();
            m.frames_per_tick = m.next_frames_per_tick;
            for (uint32_t ch = 0; ch < player->header.channel_count; ++ch) {
                ChannelState& c = player->channels[ch];
                switch (m.form) {
                case OUTPUT_MONO8: mix_mono8(m, c, player_module(), m.frames_per_tick); break;
                case OUTPUT_STEREO8: mix_stereo8(m, c, player_module(), m.frames_per_tick); break;
                default: mix_stereo16(m, c, player_module(), m.frames_per_tick); break;
                }
            }
            switch (m.form) {
            case OUTPUT_MONO8: output_mono8(m, ring.data(), write_position, m.frames_per_tick); break;
            case OUTPUT_STEREO8: output_stereo8(m, ring.data(), write_position, m.frames_per_tick); break;
            default: output_stereo16(m, ring.data(), write_position, m.frames_per_tick); break;
            }
            write_position += m.frames_per_tick;
            done += m.frames_per_tick;
        }
        // The 16-bit form writes unsigned words: its loudness is their
        // distance from the middle.
        if (m.form == OUTPUT_STEREO16) {
            for (size_t i = 0; i + 1 < ring.size(); i += 2) {
                int32_t v = int32_t(ring[i] | ring[i + 1] << 8) - 32'768;
                chunk.peak = std::max(chunk.peak, std::abs(v));
            }
        } else {
            for (uint8_t b : ring) chunk.peak = std::max(chunk.peak, std::abs(int32_t(b) - 128) * 256);
        }
    }
};

// ---- Ours, the whole path: the virtual PC (stepped) with the card `--sound`
// names, started as the intro starts it; the card's output is taken from
// the machine as a listener takes it.

struct PcSong {
    explicit PcSong(const std::string& card) {
        std::string arg0 = "bench", arg1 = "--headless", arg2 = "--sound=" + card;
        char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
        platform::host::Options options;
        options.title = "bench";
        if (platform::host::parse_options(3, argv, "bench", options) != -1) std::abort();
        options.settings.echo_console = false;
        platform::boot(options.settings);
        sound_reset();
        timer_reset();
        sound_init();
        module.assign(data::MODULE.begin(), data::MODULE.end());
        music_start(module.data(), 63);
    }
    ~PcSong() {
        music_stop();
        sound_reset();
        timer_reset();
    }

    void render(double seconds, Chunk& chunk) {
        platform::Machine& m = platform::machine();
        chunk = {};
        const uint64_t end = m.now() + uint64_t(seconds * 1e9);
        while (m.now() < end) m.advance_to(std::min(end, m.now() + platform::NS_PER_MS));
        std::lock_guard lock(m.device_mutex);
        for (platform::AudioRun run; m.audio.take(run);) {
            rate_hz = run.rate_hz;
            note_peak(chunk, &run.frames.data()->left, run.frames.size() * 2);
        }
    }

    std::vector<uint8_t> module;
    double rate_hz = 0;
};

// ---- libxmp and libopenmpt on the exported XM file.

std::vector<uint8_t> song_xm() {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!cli::read_file(INTRO_SONG_XM, bytes, error)) return {};
    return bytes;
}

struct XmpSong {
    xmp_context context = xmp_create_context();
    std::vector<int16_t> buffer = std::vector<int16_t>(2 * 4096);
    bool ok = false;

    explicit XmpSong(const std::vector<uint8_t>& xm) {
        ok = !xm.empty() && xmp_load_module_from_memory(context, xm.data(), long(xm.size())) == 0 &&
             xmp_start_player(context, int(RATE), 0) == 0;
        if (ok) xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    }
    ~XmpSong() {
        if (ok) {
            xmp_end_player(context);
            xmp_release_module(context);
        }
        xmp_free_context(context);
    }

    void render(uint64_t frames, Chunk& chunk) {
        chunk = {};
        while (frames > 0) {
            const uint64_t n = std::min<uint64_t>(frames, buffer.size() / 2);
            // Loop 0: the song plays on through its restart for ever.
            if (xmp_play_buffer(context, buffer.data(), int(n * 4), 0) != 0) xmp_restart_module(context);
            note_peak(chunk, buffer.data(), size_t(2 * n));
            frames -= n;
        }
    }
};

struct OpenmptSong {
    openmpt_module* module = nullptr;
    std::vector<int16_t> buffer = std::vector<int16_t>(2 * 4096);

    explicit OpenmptSong(const std::vector<uint8_t>& xm) {
        if (xm.empty()) return;
        int error = 0;
        const char* message = nullptr;
        module = openmpt_module_create_from_memory2(xm.data(), xm.size(), nullptr, nullptr, nullptr, nullptr,
                                                    &error, &message, nullptr);
        if (message) openmpt_free_string(message);
        if (!module) return;
        openmpt_module_set_repeat_count(module, -1);
        // Two taps: linear interpolation.
        openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    }
    ~OpenmptSong() {
        if (module) openmpt_module_destroy(module);
    }

    void render(uint64_t frames, Chunk& chunk) {
        chunk = {};
        while (frames > 0) {
            const size_t n = size_t(std::min<uint64_t>(frames, buffer.size() / 2));
            size_t got = openmpt_module_read_interleaved_stereo(module, int32_t(RATE), n, buffer.data());
            if (got == 0) openmpt_module_set_position_seconds(module, 0.0);
            note_peak(chunk, buffer.data(), 2 * got);
            frames -= got ? got : n;
        }
    }
};

double seconds_of(const std::function<void()>& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rounds of: ours, libxmp, libopenmpt on the same chunk of the song, and the
// memcpy yardstick. The counters are medians over the rounds: x_realtime of
// each, ours ÷ theirs pair by pair, and the yardstick of the run.
void compare(benchmark::State& state, double ours_seconds_per_chunk, const std::function<void(Chunk&)>& ours,
             const char* label) {
    const std::vector<uint8_t> xm = song_xm();
    XmpSong xmp(xm);
    OpenmptSong openmpt(xm);
    if (!xmp.ok || !openmpt.module) {
        state.SkipWithError(("cannot load " + std::string(INTRO_SONG_XM)).c_str());
        return;
    }
    std::vector<double> ours_x, xmp_x, openmpt_x, vs_xmp, vs_openmpt, copy_us;
    int32_t quiet = 0;
    for (auto _ : state) {
        Chunk a, b, c;
        const double t_ours = seconds_of([&] { ours(a); });
        const double t_xmp = seconds_of([&] { xmp.render(CHUNK_FRAMES, b); });
        const double t_openmpt = seconds_of([&] { openmpt.render(CHUNK_FRAMES, c); });
        copy_us.push_back(bench::memcpy_ns(bench::FRAME_COPY_BYTES) / 1e3);
        ours_x.push_back(ours_seconds_per_chunk / t_ours);
        xmp_x.push_back(CHUNK_SECONDS / t_xmp);
        openmpt_x.push_back(CHUNK_SECONDS / t_openmpt);
        vs_xmp.push_back(ours_x.back() / xmp_x.back());
        vs_openmpt.push_back(ours_x.back() / openmpt_x.back());
        // Every chunk of the song has sound in it.
        quiet += a.peak < 256 || b.peak < 256 || c.peak < 256;
    }
    if (quiet) state.SkipWithError("a player rendered a silent chunk");
    state.counters["x_realtime"] = bench::median(ours_x);
    state.counters["xmp_x_realtime"] = bench::median(xmp_x);
    state.counters["openmpt_x_realtime"] = bench::median(openmpt_x);
    state.counters["vs_xmp"] = bench::median(vs_xmp);
    state.counters["vs_openmpt"] = bench::median(vs_openmpt);
    state.counters["memcpy_us"] = bench::median(copy_us);
    state.SetLabel(label);
}

// The Sound Blaster mixer alone in each output form (0 8-bit mono,
// 1 8-bit stereo, 2 16-bit stereo), at 44,100 Hz.
void BM_SongMixer(benchmark::State& state) {
    const auto form = OutputForm(state.range(0));
    MixerSong song(form);
    const char* labels[] = {"mixer alone, 8-bit mono", "mixer alone, 8-bit stereo",
                            "mixer alone, 16-bit stereo"};
    compare(
        state, CHUNK_SECONDS, [&](Chunk& c) { song.render(CHUNK_FRAMES, c); }, labels[form]);
}
BENCHMARK(BM_SongMixer)->DenseRange(0, 2)->Iterations(ROUNDS)->Unit(benchmark::kMillisecond);

// The whole path of the virtual PC in stepped time: the timer, the replay
// and the mixer in their interrupts, the DMA and the card (SB16: 16-bit
// stereo at 44,100 Hz), or the GUS driver and the GF1's own synthesis.
void BM_SongPc(benchmark::State& state) {
    const bool gus = state.range(0) != 0;
    PcSong song(gus ? "gus" : "sb16");
    compare(
        state, CHUNK_SECONDS, [&](Chunk& c) { song.render(CHUNK_SECONDS, c); },
        gus ? "virtual PC, GF1 (16 voices)" : "virtual PC, Sound Blaster 16");
    state.counters["card_rate_hz"] = song.rate_hz;
}
BENCHMARK(BM_SongPc)->Arg(0)->Arg(1)->Iterations(ROUNDS)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK(bench::BM_MemcpyFrame);
