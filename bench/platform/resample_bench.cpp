// The host's rate conversion of a card's output: one second of a stereo
// tone at the card's rate, handed over in 1 ms pieces as the machine
// thread does, converted to 44,100 Hz (a recording) or 48,000 Hz (the audio
// device). The counter realtime_x is seconds of sound converted per second
// of wall time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/host/audio_convert.h"

namespace {

using platform::AudioFrame;

void BM_Resample(benchmark::State& state) {
    const double rates[] = {1e6 / 46, 617'400.0 / 16, 44'100, 1e6 / 23};
    const double in_rate = rates[state.range(0)];
    const int out_rate = int(state.range(1));
    std::vector<AudioFrame> second(static_cast<size_t>(in_rate));
    for (size_t i = 0; i < second.size(); ++i) {
        auto v = int16_t(std::lrint(12'000 * std::sin(2 * M_PI * 440 * double(i) / in_rate)));
        second[i] = {v, int16_t(-v)};
    }
    const size_t piece = size_t(in_rate / 1000);
    std::vector<AudioFrame> in, out;
    platform::host::Resampler resampler(out_rate);
    for (auto _ : state) {
        for (size_t at = 0; at < second.size(); at += piece) {
            in.assign(second.begin() + ptrdiff_t(at),
                      second.begin() + ptrdiff_t(std::min(second.size(), at + piece)));
            out.clear();
            resampler.put(in_rate, in, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["in_hz"] = in_rate;
}

}  // namespace

// Rates: 0 DSP 1.x/2.00/3.x (21,739 Hz), 1 GF1 with 16 voices, 2 SB16 and
// InterWave, 3 DSP 2.01 (43,478 Hz); to a recording and to the device.
BENCHMARK(BM_Resample)
    ->Args({0, 44'100})
    ->Args({1, 44'100})
    ->Args({3, 44'100})
    ->Args({0, 48'000})
    ->Args({1, 48'000})
    ->Args({2, 48'000})
    ->Unit(benchmark::kMillisecond);
