// The mixer's cost for each output form: one tick (882 frames at 44,100 Hz,
// 125 BPM) of 16 sounding channels mixed and converted into the ring, as a
// multiple of real time (x_realtime: seconds of sound per second of work).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/boot.h"
#include "sound/mixer.h"

namespace {

using namespace sound;

constexpr uint32_t CHANNELS = 16;
// 882 / 44,100 is 0.02 s, so fifty iterations make one second of sound.
constexpr uint32_t FRAMES = 882;
constexpr uint32_t RATE = 44'100;

// form chooses the mix and output routines, wide only the sample data, so 16-bit output can be
// timed on either data width.
void mix_form(benchmark::State& state, OutputForm form, bool wide) {
    platform::Settings settings;
    settings.echo_console = false;
    platform::boot(settings);
    auto m = std::make_unique<SbMemory>();
    std::memset(m.get(), 0, sizeof(SbMemory));
    m->record.mixing_rate = RATE;
    // The form has to be in the record by now, because mixer_prepare is handed nothing but this
    // memory. Mono 8-bit is the absence of both flags.
    m->record.output_flags = form == OUTPUT_STEREO16  ? (OUTPUT_16BIT | OUTPUT_STEREO)
                             : form == OUTPUT_STEREO8 ? OUTPUT_STEREO
                                                      : 0;
    mixer_prepare(*m);
    sb_set_master_volume(m->record, 13);
    // A 4,000-frame sample looping from 100, 8- or 16-bit; each channel at
    // its own pitch and panning, some loops ping-pong.
    const uint32_t length = 4'000;
    // Sized for 16-bit data in either case: 2 * 4,003 + 16 is 8,022 bytes, of which 8-bit data
    // fills the first 4,003. The three frames past the end carry the sine on.
    std::vector<uint8_t> data(2 * (length + 3) + 16);
    for (uint32_t i = 0; i < length + 3; ++i) {
        int16_t v = int16_t(20'000 * std::sin(double(i) * 0.05));
        if (wide) {
            std::memcpy(&data[2 * i], &v, 2);
        } else {
            // The high byte as a signed sample: 20,000 >> 8 is 78, and -20,000 >> 8 is -79, stored
            // as 0xB1.
            data[i] = uint8_t(int8_t(v >> 8));
        }
    }
    ChannelState channels[CHANNELS]{};
    for (uint32_t ch = 0; ch < CHANNELS; ++ch) {
        ChannelState& c = channels[ch];
        c.voice_flags = VOICE_START | KEY_ON;
        c.start_address = 0;
        c.loop_start_address = 100;
        c.loop_end_address = length;
        c.sample_flags =
            uint8_t(SAMPLE_LOOP | (ch % 3 == 0 ? SAMPLE_PINGPONG : 0) | (wide ? SAMPLE_16BIT : 0));
        // Steps run from 30,000 to 165,000, volumes from 96 to 216 and pannings from 0 to 240, so
        // no two channels are set up alike.
        c.pitch_step = 30'000 + ch * 9'000;
        c.final_volume = 96 + ch * 8;
        c.final_panning = ch * 16;
    }
    std::vector<uint8_t> ring(RING_BYTES);
    // A running frame count that isn't reduced to the ring's size here; the output routines get it
    // as it stands.
    uint32_t f = 0;
    for (auto _ : state) {
        for (ChannelState& c : channels) {
            c.prev_left_volume = c.left_volume;
            c.prev_right_volume = c.right_volume;
            switch (form) {
            case OUTPUT_MONO8: mix_mono8(*m, c, data.data(), FRAMES); break;
            case OUTPUT_STEREO8: mix_stereo8(*m, c, data.data(), FRAMES); break;
            default: mix_stereo16(*m, c, data.data(), FRAMES); break;
            }
            // VOICE_START is set for the first iteration only; later ones time voices already
            // under way.
            c.voice_flags = VOICE_PLAYING | KEY_ON;
        }
        switch (form) {
        case OUTPUT_MONO8: output_mono8(*m, ring.data(), f, FRAMES); break;
        case OUTPUT_STEREO8: output_stereo8(*m, ring.data(), f, FRAMES); break;
        default: output_stereo16(*m, ring.data(), f, FRAMES); break;
        }
        f += FRAMES;
        benchmark::DoNotOptimize(ring.data());
    }
    // The rate multiplies 0.02 s by the iterations and divides by the time spent: 20 µs per
    // iteration reads as 1,000.
    state.counters["x_realtime"] =
        benchmark::Counter(double(FRAMES) / RATE, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MixMono8(benchmark::State& s) { mix_form(s, OUTPUT_MONO8, false); }
void BM_MixStereo8(benchmark::State& s) { mix_form(s, OUTPUT_STEREO8, false); }
void BM_MixStereo16_8bitData(benchmark::State& s) { mix_form(s, OUTPUT_STEREO16, false); }
void BM_MixStereo16_16bitData(benchmark::State& s) { mix_form(s, OUTPUT_STEREO16, true); }
BENCHMARK(BM_MixMono8);
BENCHMARK(BM_MixStereo8);
BENCHMARK(BM_MixStereo16_8bitData);
BENCHMARK(BM_MixStereo16_16bitData);

// The yardstick: a 300 KB frame copied between warm buffers (a few µs).
void BM_FrameCopy(benchmark::State& state) {
    std::vector<uint8_t> a(307'200, 1), b(307'200);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameCopy);

}  // namespace
