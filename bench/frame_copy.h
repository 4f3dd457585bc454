// The physical yardstick of the frame benchmarks: one memcpy of the
// 307,200-byte frame, measured in the same run as what it is compared with.
#pragma once

#include <benchmark/benchmark.h>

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

}  // namespace bench
