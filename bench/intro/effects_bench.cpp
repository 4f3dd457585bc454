// The 2D effects per frame against the frame-copy yardstick: the flash, the
// fade, one frame of the opening, a rebuild of the animated texture, its
// noise, and the wobble of 130 vertices.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/frame_copy.h"
#include "data/embedded.h"
#include "intro/anim_texture.h"
#include "intro/opening.h"
#include "intro/post_effects.h"
#include "intro/timeline_state.h"
#include "intro/wobble.h"
#include "platform/boot.h"
#include "platform/machine/machine.h"

namespace {

// A picture with some of everything: dark, mid and bright pixels.
std::vector<uint8_t> test_picture() {
    std::vector<uint8_t> p(320 * 240 * 4);
    // The fixed seed gives the same picture in every run, so figures from different runs can be
    // compared.
    uint32_t seed = 1;
    for (auto& b : p) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // cycles. The first step turns seed 1 into 1015568748, which gives the byte 60.
        b = uint8_t(seed >> 24);
    }
    return p;
}

// Built on the first call and kept until the program ends; later calls return the same table.
const intro::ProductTable& products() {
    static auto table = [] {
        auto t = std::make_unique<intro::ProductTable>();
        intro::build_product_table(*t);
        return t;
    }();
    return *table;
}

void BM_ApplyFlash(benchmark::State& state) {
    std::vector<uint8_t> picture = test_picture();
    const int32_t level = int32_t(state.range(0));
    for (auto _ : state) {
        intro::apply_flash(level, picture.data(), products());
        benchmark::ClobberMemory();
    }
}

void BM_ApplyFade(benchmark::State& state) {
    // The curve is made ahead of the loop, so that only apply_fade is timed.
    intro::compute_fade_curve();
    std::vector<uint8_t> picture = test_picture();
    for (auto _ : state) {
        intro::apply_fade(255, picture.data());
        benchmark::ClobberMemory();
    }
}

void BM_OpeningFrame(benchmark::State& state) {
    platform::Settings settings;
    settings.echo_console = false;
    platform::boot(settings);
    // A failed preparation ends the benchmark before opening_start and the steps below can run.
    if (!intro::opening_prepare()) {
        state.SkipWithError("no memory");
        return;
    }
    intro::opening_start();
    // No opening_step runs in the timed loop, so these 467 steps choose the moment that is drawn.
    for (int i = 0; i < 467; ++i) intro::opening_step(1, 63);  // the flash at 255 too
    for (auto _ : state) {
        intro::opening_draw(1, 63);
        benchmark::ClobberMemory();
    }
}

void BM_EnlargeAnimFrame(benchmark::State& state) {
    std::vector<uint8_t> image(65'536);
    for (auto _ : state) {
        intro::enlarge_anim_frame(data::AnimFrames.data() + 15 * intro::ANIM_FRAME_BYTES, image.data());
        benchmark::ClobberMemory();
    }
}

void BM_AnimNoise(benchmark::State& state) {
    std::vector<uint8_t> image(65'536);
    for (auto _ : state) {
        intro::fill_anim_noise(image.data());
        benchmark::ClobberMemory();
    }
}

void BM_Wobble130(benchmark::State& state) {
    platform::Settings settings;
    settings.echo_console = false;
    platform::boot(settings);
    std::vector<engine::Vertex> vertices(130);
    for (size_t i = 0; i < vertices.size(); ++i) {
        // Integer division lays the vertices out as 10 rows of 13, 4 apart: vertex 0 is at (20,
        // 20), and vertex 129, in column 12 of row 9, at (68, 56).
        vertices[i].position = {float(i % 13) * 4 + 20, float(i / 13) * 4 + 20, 10};
        vertices[i].normal = {0, 0, 63};
    }
    auto engine_state = std::make_unique<engine::EngineState>();
    // One more than the index, so that the wobbled object lies within the count.
    engine_state->object_count = intro::WOBBLE_OBJECT + 1;
    engine_state->objects[intro::WOBBLE_OBJECT].vertex_count = 130;
    engine_state->objects[intro::WOBBLE_OBJECT].vertices = vertices.data();
    intro::fill_wobble_rest(*engine_state);
    for (auto _ : state) {
        // The phase moves on before each call, so that successive iterations do not repeat one
        // wobble. It is global and is not set back afterwards.
        intro::timeline_state.wobble_phase -= 0.022496119f;
        intro::apply_object_wobble(*engine_state);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(bench::BM_MemcpyFrame);
BENCHMARK(BM_ApplyFlash)->Arg(255)->Arg(128);
BENCHMARK(BM_ApplyFade);
BENCHMARK(BM_OpeningFrame);
BENCHMARK(BM_EnlargeAnimFrame);
BENCHMARK(BM_AnimNoise);
BENCHMARK(BM_Wobble130);
