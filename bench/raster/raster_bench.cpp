// Fill rates of the fillers and the flare drawer, against a memcpy of the
// 307,200-byte frame as the machine's yardstick.
#include <benchmark/benchmark.h>

#include "bench/frame_copy.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine_state.h"
#include "raster/fillers.h"
#include "raster/flares.h"
#include "raster/reciprocals.h"

namespace {

constexpr size_t FRAME_BYTES = raster::FRAME_PIXELS * 4;

// The buffers belong to each Bench, but the reciprocal table and the two views are set through the
// raster module, so every benchmark makes a Bench before it draws.
struct Bench {
    std::vector<uint32_t> frame = std::vector<uint32_t>(raster::FRAME_PIXELS);
    std::vector<uint8_t> image = std::vector<uint8_t>(256 * 256);
    std::vector<uint32_t> shade = std::vector<uint32_t>(256 * 256);
    Bench() {
        raster::build_reciprocal_table();
        raster::set_fill_view({0.0f, 320.0f, 20.0f, 220.0f});
        raster::set_flare_view({0.0f, 320.0f, 20.0f, 220.0f});
        // The multiplication comes before the shift, and the cast keeps bits 24 to 31 of the
        // product: texel 1 becomes 0x9E, or 158. Neighbouring texels thus differ widely.
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 2654435761u >> 24);
        // The mask keeps the top byte of each colour zero; from i = 415 on, the product no longer
        // fits in 24 bits.
        for (size_t i = 0; i < shade.size(); ++i) shade[i] = uint32_t(i * 40503u) & 0x00FFFFFF;
    }
    // The context points into this Bench's vectors, so the Bench must outlive it and the vectors
    // must not be resized meanwhile.
    engine::FillContext context() {
        return {image.data(), shade.data(), 63.0f, 63.0f, 0x00445566, frame.data()};
    }
};

// Fields not given here start at zero, the clip flags among them. z must not be 0, as its
// reciprocal is stored: -40 gives -0.025.
engine::Vertex vertex(float x, float y, float z, float u, float v, float light) {
    engine::Vertex r{};
    r.view_x = x;
    r.view_y = y;
    r.view_z = z;
    r.inverse_z = 1.0f / z;
    r.u = u;
    r.v = v;
    r.light = light;
    return r;
}

// Call this after the timed loop, when the iteration count is final. The rate counter divides by
// the run's seconds, so 32 million pixels in 0.01 s give 0.032 / 0.01 = 3.2 pixels per nanosecond.
void report_pixels(benchmark::State& state, uint64_t pixels) {
    state.counters["px_per_ns"] = benchmark::Counter(double(pixels) / 1e9, benchmark::Counter::kIsRate);
    state.counters["px"] = double(pixels) / double(state.iterations());
}

BENCHMARK(bench::BM_MemcpyFrame);
BENCHMARK(bench::BM_MemsetFrame);

// Half the view in one perspective triangle (about 32,000 pixels), and a
// middle-sized one.
void BM_FillTexturedLarge(benchmark::State& state) {
    Bench b;
    auto ctx = b.context();
    engine::Vertex v0 = vertex(0, 20, -40, 0, 0, 250), v1 = vertex(320, 20, -200, 4, 0, 60),
                   v2 = vertex(0, 220, -40, 0, 3, 200);
    // The fillers' pixel count runs on across benchmarks, so only its growth over the loop is
    // reported.
    uint64_t before = raster::pixels_filled;
    for (auto _ : state) {
        raster::fill_textured_triangle(v0, v1, v2, ctx);
        benchmark::ClobberMemory();
    }
    report_pixels(state, raster::pixels_filled - before);
}
BENCHMARK(BM_FillTexturedLarge);

void BM_FillTexturedMedium(benchmark::State& state) {
    Bench b;
    auto ctx = b.context();
    // These corners enclose (80 * 70 - 20 * 10) / 2 = 2,700 pixels.
    engine::Vertex v0 = vertex(100, 60, -50, 0, 0, 250), v1 = vertex(180, 70, -90, 1, 0, 60),
                   v2 = vertex(120, 130, -60, 0, 1, 200);
    uint64_t before = raster::pixels_filled;
    for (auto _ : state) {
        raster::fill_textured_triangle(v0, v1, v2, ctx);
        benchmark::ClobberMemory();
    }
    report_pixels(state, raster::pixels_filled - before);
}
BENCHMARK(BM_FillTexturedMedium);

void BM_FillFlatLarge(benchmark::State& state) {
    Bench b;
    auto ctx = b.context();
    // The same corners as the large textured triangle, so the two fill rates compare directly.
    engine::Vertex v0 = vertex(0, 20, -40, 0, 0, 1), v1 = vertex(320, 20, -200, 0, 0, 1),
                   v2 = vertex(0, 220, -40, 0, 0, 1);
    uint64_t before = raster::pixels_filled;
    for (auto _ : state) {
        raster::fill_flat_triangle(v0, v1, v2, ctx);
        benchmark::ClobberMemory();
    }
    report_pixels(state, raster::pixels_filled - before);
}
BENCHMARK(BM_FillFlatLarge);

// A triangle far larger than the view, through the 2D clipper.
void BM_ClipFaceToView(benchmark::State& state) {
    Bench b;
    auto ctx = b.context();
    std::vector<engine::Vertex> scratch(raster::CLIP_SCRATCH_VERTICES);
    // Its edges cut off three corners of the view, leaving a seven-cornered outline of about
    // 64,000 - 200 - 200 - 350 = 63,250 pixels.
    engine::Vertex v0 = vertex(160, -120, -40, 0, 0, 250), v1 = vertex(468.75f, 188.75f, -60, 3, 0, 100),
                   v2 = vertex(-251.67f, 291.67f, -30, 0, 3, 200);
    // The flags are set by hand against the bounds given to set_fill_view: v0 is above, v1 to the
    // right, v2 both below and to the left.
    for (engine::Vertex* v : {&v0, &v1, &v2}) {
        if (v->view_y < 20) v->flags |= engine::VTX_OUT_ABOVE;
        if (v->view_y > 220) v->flags |= engine::VTX_OUT_BELOW;
        if (v->view_x < 0) v->flags |= engine::VTX_OUT_LEFT;
        if (v->view_x > 320) v->flags |= engine::VTX_OUT_RIGHT;
    }
    uint64_t before = raster::pixels_filled;
    for (auto _ : state) {
        raster::clip_face_to_view(v0, v1, v2, raster::fill_textured_triangle, ctx, scratch);
        benchmark::ClobberMemory();
    }
    report_pixels(state, raster::pixels_filled - before);
}
BENCHMARK(BM_ClipFaceToView);

// One flare of half-size h pixels (the intro's are mostly 5 to 40).
void BM_BlitFlare(benchmark::State& state) {
    Bench b;
    // Made once and shared by all three sizes, since the library may enter this function many
    // times.
    static uint8_t* block = [] {
        auto* m = static_cast<uint8_t*>(std::aligned_alloc(65536, raster::FLARE_MAPS_RESERVE_BYTES));
        raster::build_flare_maps(m);
        return m;
    }();
    benchmark::DoNotOptimize(block);
    float h = float(state.range(0));
    for (auto _ : state) {
        // The fourth argument spreads 255 over the flare's width of 2h pixels: for h = 24 it is
        // 255 / 48 = 5.3125.
        raster::blit_flare(160.3f, 120.6f, h, 255.0f / (2.0f * h), b.frame.data());
        benchmark::ClobberMemory();
    }
    // The area is worked out as the square of side 2h, not counted: 256 pixels for h = 8 and
    // 25,600 for h = 80.
    state.counters["px"] = 4.0 * h * h;
    state.counters["px_per_ns"] =
        benchmark::Counter(4.0 * h * h * double(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlitFlare)->Arg(8)->Arg(24)->Arg(80);

}  // namespace
