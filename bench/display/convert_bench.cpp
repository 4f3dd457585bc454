// The display conversions, each against a memcpy of its own output size and
// of the 307,200-byte frame, both measured in the same benchmark.
#include <benchmark/benchmark.h>

#include "bench/frame_copy.h"

#include <chrono>
#include <vector>

#include "display/convert.h"

namespace {

struct Conversion {
    const char* name;
    void (*convert)(const uint8_t*, uint8_t*);
    uint32_t out_bytes;
};

constexpr Conversion CONVERSIONS[] = {
    {"copy32", display::convert_copy32, display::COPY32_BYTES},
    {"pack24", display::convert_pack24, display::PACK24_BYTES},
    {"double32", display::convert_double32, display::DOUBLE32_BYTES},
    {"double24", display::convert_double24, display::DOUBLE24_BYTES},
    {"pack16", display::convert_pack16, display::PACK16_BYTES},
    {"double16", display::convert_double16, display::DOUBLE16_BYTES},
    {"mode13", display::convert_mode13, display::MODE13_BYTES},
};

// A picture of noise: every conversion sees every kind of pixel.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> bytes(bench::FRAME_COPY_BYTES);
    uint32_t r = 0x9E3779B9u;
    for (auto& b : bytes) {
        r = r * 1664525u + 1013904223u;
        b = uint8_t(r >> 24);
    }
    return bytes;
}

BENCHMARK(bench::BM_MemcpyFrame);
BENCHMARK(bench::BM_MemsetFrame);

// The benchmark's time is the conversion's (timed call by call); the
// counters give medians and the ratios to the memcpy of the output's size
// (the limit) and of the frame.
void BM_Convert(benchmark::State& state) {
    const Conversion& c = CONVERSIONS[state.range(0)];
    state.SetLabel(c.name);
    std::vector<uint8_t> frame = picture(), out(c.out_bytes);
    std::vector<double> ns;
    c.convert(frame.data(), out.data());
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        c.convert(frame.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        double t = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(t / 1e9);
        ns.push_back(t);
    }
    double convert = bench::median(ns);
    double copy_out = bench::memcpy_ns(c.out_bytes), copy_frame = bench::memcpy_ns(bench::FRAME_COPY_BYTES);
    state.counters["median_us"] = convert / 1e3;
    state.counters["memcpy_out_us"] = copy_out / 1e3;
    state.counters["x_memcpy_out"] = convert / copy_out;
    state.counters["x_memcpy_frame"] = convert / copy_frame;
}
BENCHMARK(BM_Convert)->DenseRange(0, int(std::size(CONVERSIONS)) - 1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
