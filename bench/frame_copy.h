// The physical yardsticks of the frame benchmarks: one memcpy of the
// 307,200-byte frame between warm buffers, and one memset of it, measured in
// the same run as what they are compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

constexpr size_t FRAME_COPY_BYTES = 320 * 240 * 4;

inline void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> from(FRAME_COPY_BYTES, 1), to(FRAME_COPY_BYTES);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), FRAME_COPY_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FRAME_COPY_BYTES);
}

inline void BM_MemsetFrame(benchmark::State& state) {
    std::vector<uint8_t> to(FRAME_COPY_BYTES);
    for (auto _ : state) {
        std::memset(to.data(), 0x2A, FRAME_COPY_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FRAME_COPY_BYTES);
}

// Nanoseconds of one call of `f`, timed `reps` times after a warm-up.
template <typename F>
std::vector<double> time_calls(F&& f, int reps) {
    using clock = std::chrono::steady_clock;
    f();
    std::vector<double> ns(static_cast<size_t>(reps));
    for (auto& t : ns) {
        auto start = clock::now();
        f();
        benchmark::ClobberMemory();
        t = std::chrono::duration<double, std::nano>(clock::now() - start).count();
    }
    return ns;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// The median time of a memcpy of `bytes` between warm buffers.
inline double memcpy_ns(size_t bytes, int reps = 101) {
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    return median(time_calls(
        [&] {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
        },
        reps));
}

}  // namespace bench
