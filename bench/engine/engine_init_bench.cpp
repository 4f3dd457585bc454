// Start-up cost of the engine's tables: engine_init plus engine_prepare with
// the intro's nine textures and 90 flares.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/engine_init.h"
#include "engine/look.h"
#include "engine/scene_loader.h"
#include "platform/boot.h"
#include "raster/shade_table.h"

namespace {

// The nine images of the intro's sizes, back to back for the read hook.
std::vector<uint8_t> stream;
// Offset in stream of the next byte to hand out. The hook only moves it forward, so each start-up
// has to set it back to 0 before it reads.
size_t cursor = 0;

// All or nothing: a request for more than what is left returns false and leaves both the
// destination and the cursor as they were. Comparing with the remainder keeps the cursor from
// passing the end.
bool hook(uint8_t* destination, uint32_t count) {
    if (count > stream.size() - cursor) return false;
    std::memcpy(destination, stream.data() + cursor, count);
    cursor += count;
    return true;
}

// Low byte first, and bits above the sixteenth are dropped: 128 becomes 0x80, 0x00.
void append_u16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void append_f32(std::vector<uint8_t>& b, float v) {
    uint8_t bytes[4];
    std::memcpy(bytes, &v, 4);
    b.insert(b.end(), bytes, bytes + 4);
}

// One triangle mesh that names nine textures, followed by the terminator.
std::vector<uint8_t> scene_block() {
    std::vector<uint8_t> b;
    b.insert(b.end(), {'O', 'b', 'u', '!', 'T', 'x', 't', 'r'});
    append_u16(b, 9);
    b.insert(b.end(), 9 * 13, 0);  // names are not read through the hook
    append_u16(b, 3);
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) append_f32(b, v);
    append_u16(b, 1);
    for (uint32_t i : {0u, 1u, 2u}) append_u16(b, i);
    b.insert(b.end(), 4, 0);
    return b;
}

// An image takes 10 bytes of header, 768 of palette and s * s of pixels, so the side of 2 gives
// 782 bytes and a side of 128 gives 17,162.
void build_stream() {
    const uint32_t sizes[9] = {2, 64, 128, 128, 128, 64, 64, 128, 64};
    stream.clear();
    for (uint32_t s : sizes) {
        stream.insert(stream.end(), {'R', 'I', 'X', '3'});
        append_u16(stream, s);
        append_u16(stream, s);
        stream.insert(stream.end(), {0xAF, 0x00});
        // The mask keeps palette values within 0..63: i = 2 gives 74, stored as 10.
        for (int i = 0; i < 768; ++i) stream.push_back(uint8_t((i * 37) & 63));
        for (uint32_t p = 0; p < s * s; ++p) stream.push_back(uint8_t(p * 7));
    }
}

void BM_EngineInitAndPrepare(benchmark::State& bench) {
    build_stream();
    const std::vector<uint8_t> source = scene_block();
    platform::Settings settings;
    settings.echo_console = false;
    static engine::EngineState state;
    for (auto _ : bench) {
        platform::boot(settings);
        // Without this the second pass would start where the first stopped reading.
        cursor = 0;
        engine::read_hook = hook;
        std::vector<uint8_t> block = source;

        auto t0 = std::chrono::steady_clock::now();
        bool ok = engine::engine_init(state);
        auto t1 = std::chrono::steady_clock::now();
        // scene_load stands left of the && so that it runs even when engine_init has failed; the
        // outcome of both is checked once the clock has stopped.
        ok = engine::scene_load(state, block, 0, 1, 1.0f) && ok;
        state.shade_mode = raster::SHADE_MODE_FOG;
        state.fog_colour = engine::INTRO_LOOK.fog_colour;
        auto t2 = std::chrono::steady_clock::now();
        engine::engine_prepare(state, engine::INTRO_LOOK.flares);
        auto t3 = std::chrono::steady_clock::now();

        if (!ok || state.texture_count != 9) {
            bench.SkipWithError("start-up failed");
            break;
        }
        benchmark::DoNotOptimize(state.textures[8].shade_table[65535]);
        // Only engine_init and engine_prepare count. The span from t1 to t2, with the scene load
        // and the fog settings, is left out, as are the boot and the block's copy.
        bench.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
    }
}
BENCHMARK(BM_EngineInitAndPrepare)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The nine shading tables alone.
void BM_ShadeTables(benchmark::State& bench) {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[i] = uint8_t((i * 37) & 63);
    std::vector<uint32_t> table(raster::SHADE_TABLE_ENTRIES);
    engine::EngineState state;
    state.shade_mode = raster::SHADE_MODE_FOG;
    state.fog_colour = engine::INTRO_LOOK.fog_colour;
    for (auto _ : bench) {
        // One iteration is nine builds into the same table, so the reported time is that of all
        // nine.
        for (int t = 0; t < 9; ++t)
            raster::build_shade_table(palette.data(), table.data(), state.shade_mode, state.fog_colour);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_ShadeTables)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
