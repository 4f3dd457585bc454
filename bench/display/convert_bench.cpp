// The display conversions, each against a memcpy of its own output size and
// of the 307,200-byte frame, both measured in the same benchmark.
#include <benchmark/benchmark.h>

#include "bench/frame_copy.h"

#include <immintrin.h>

#include <chrono>
#include <cstring>
#include <string>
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

// What mode 13h cannot beat: the 256,000 bytes of rows 20..219 read and
// 64,000 bytes written, each written vector the OR of the four read for it,
// with the widest vectors the processor has; the frame's first 64-byte
// boundary comes first, as the conversion starts there.
[[gnu::target("avx512f")]] void read_and_store_avx512(const uint8_t* src, uint8_t* dst) {
    for (int i = 0; i < 64000; i += 64, src += 256, dst += 64) {
        __m512i a = _mm512_or_si512(_mm512_loadu_si512(src), _mm512_loadu_si512(src + 64));
        __m512i b = _mm512_or_si512(_mm512_loadu_si512(src + 128), _mm512_loadu_si512(src + 192));
        _mm512_storeu_si512(dst, _mm512_or_si512(a, b));
    }
}

void read_and_store_sse2(const uint8_t* src, uint8_t* dst) {
    for (int i = 0; i < 64000; i += 16, src += 64, dst += 16) {
        auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        __m128i v = _mm_or_si128(_mm_or_si128(load(src), load(src + 16)),
                                 _mm_or_si128(load(src + 32), load(src + 48)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    }
}

void mode13_read_and_store(const uint8_t* frame, uint8_t* out) {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    const uint8_t* src = frame + 20 * 1280;
    src += (64 - reinterpret_cast<uintptr_t>(src) % 64) % 64;  // 48 bytes at most, within the frame
    if (avx512) return read_and_store_avx512(src, out);
    read_and_store_sse2(src, out);
}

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

// Times `convert` call by call on the frame 16 bytes past a 64-byte
// boundary (aligned as the memory pools align it, and no more); the
// counters give medians and the ratios to the memcpy of the output's size
// (the limit) and of the frame.
void time_conversion(benchmark::State& state, void (*convert)(const uint8_t*, uint8_t*), uint32_t out_bytes) {
    std::vector<uint8_t> storage(bench::FRAME_COPY_BYTES + 128), out(out_bytes);
    uint8_t* frame_at = storage.data() + (64 - uintptr_t(storage.data()) % 64) % 64 + 16;
    std::vector<uint8_t> noise = picture();
    std::memcpy(frame_at, noise.data(), noise.size());
    std::vector<double> ns;
    convert(frame_at, out.data());
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        convert(frame_at, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        double t = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(t / 1e9);
        ns.push_back(t);
    }
    double median = bench::median(ns);
    double copy_out = bench::memcpy_ns(out_bytes), copy_frame = bench::memcpy_ns(bench::FRAME_COPY_BYTES);
    state.counters["median_us"] = median / 1e3;
    state.counters["memcpy_out_us"] = copy_out / 1e3;
    state.counters["x_memcpy_out"] = median / copy_out;
    state.counters["x_memcpy_frame"] = median / copy_frame;
}

// Arguments: the conversion and the instruction set (0 plain C++, 1 SSE2,
// 2 SSSE3, 3 AVX2, 4 AVX-512, 5 AVX-512 VBMI; a level the processor lacks
// runs as its best).
void BM_Convert(benchmark::State& state) {
    const Conversion& c = CONVERSIONS[state.range(0)];
    display::set_conversion_isa(display::ConversionIsa(state.range(1)));
    static const char* const ISA_NAMES[] = {"scalar", "sse2", "ssse3", "avx2", "avx512", "avx512vbmi"};
    state.SetLabel(std::string(c.name) + " " + ISA_NAMES[int(display::conversion_isa())]);
    time_conversion(state, c.convert, c.out_bytes);
    display::set_conversion_isa(display::best_conversion_isa());
}
BENCHMARK(BM_Convert)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(CONVERSIONS)) - 1, 1), {0, 1, 2, 3, 4, 5}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The floor of mode 13h, timed as the conversions are.
void BM_Mode13ReadAndStore(benchmark::State& state) {
    time_conversion(state, mode13_read_and_store, display::MODE13_BYTES);
}
BENCHMARK(BM_Mode13ReadAndStore)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
