// render_frame of the intro's own world along its camera loop: 48 evenly
// spaced times and the five worst frames of a whole-loop sweep, as medians
// and worst against a memcpy of the 307,200-byte frame in the same run.
#include <benchmark/benchmark.h>

#include "bench/frame_copy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "authoring/world/flight.h"
#include "engine/engine_init.h"
#include "engine/render_frame.h"
#include "engine/render_list.h"
#include "platform/boot.h"
#include "platform/keyboard.h"
#include "platform/machine/machine.h"
#include "raster/fillers.h"

namespace {

constexpr int EVEN_TIMES = 48, WORST_TIMES = 5, WORST_CANDIDATES = 24;

struct Moment {
    uint32_t step;
    authoring::Flight flight;  // the motion at that step, before its frame
};

struct World {
    std::unique_ptr<engine::EngineState> state;
    std::vector<uint32_t> frame = std::vector<uint32_t>(raster::FRAME_PIXELS);
    uint32_t loop_steps = 0;
    std::vector<Moment> even, worst;
};

// Poses the world and the camera at a moment; the texture of the animated
// screens is built again whatever was built before.
void pose(World& w, const Moment& m, engine::Camera& camera) {
    authoring::Flight f = m.flight;
    f.moment.anim_built_frame = -1;
    authoring::flight_frame(f, *w.state, camera);
}

double render_ns(World& w, engine::Camera& camera, int reps) {
    return bench::median(
        bench::time_calls([&] { engine::render_frame(*w.state, camera, w.frame.data()); }, reps));
}

// The intro's world, and the moments to render: one sweep over the whole
// loop times every frame once; its worst candidates are timed again and
// the five slowest kept.
World& world() {
    static std::unique_ptr<World> built = [] {
        platform::Settings settings;
        settings.echo_console = false;
        settings.key_script = {{0, platform::SCAN_SPACE, true, true}};
        platform::boot(settings);
        auto w = std::make_unique<World>();
        w->state = std::make_unique<engine::EngineState>();
        if (!engine::engine_init(*w->state) || !authoring::load_embedded_world(*w->state)) std::abort();
        authoring::Flight flight;
        authoring::flight_start(flight);
        w->loop_steps = authoring::loop_steps(flight);
        std::vector<std::pair<double, Moment>> candidates;
        engine::Camera camera{};
        size_t next_even = 0;
        for (uint32_t step = 0; step < w->loop_steps; ++step) {
            if (next_even < EVEN_TIMES && step == uint64_t(w->loop_steps) * next_even / EVEN_TIMES) {
                w->even.push_back({step, flight});
                ++next_even;
            }
            authoring::flight_frame(flight, *w->state, camera);
            double ns = render_ns(*w, camera, 1);
            if (candidates.size() < WORST_CANDIDATES || ns > candidates.back().first) {
                if (candidates.size() == WORST_CANDIDATES) candidates.pop_back();
                candidates.push_back({ns, {step, flight}});
                std::sort(candidates.begin(), candidates.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
            }
            authoring::flight_step(flight);
        }
        for (auto& [ns, m] : candidates) {
            pose(*w, m, camera);
            ns = render_ns(*w, camera, 15);
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        for (int i = 0; i < WORST_TIMES; ++i) w->worst.push_back(candidates[size_t(i)].second);
        return w;
    }();
    return *built;
}

BENCHMARK(bench::BM_MemcpyFrame);
BENCHMARK(bench::BM_MemsetFrame);

// Median over the even moments and worst over all of per-moment medians.
struct Summary {
    double median = 0, worst = 0;
    uint32_t worst_step = 0;
};

Summary summarise(const std::vector<std::vector<double>>& ns, const std::vector<const Moment*>& moments,
                  size_t even_count) {
    Summary s;
    std::vector<double> even;
    for (size_t i = 0; i < moments.size(); ++i) {
        double m = bench::median(ns[i]);
        if (i < even_count) even.push_back(m);
        if (m > s.worst) {
            s.worst = m;
            s.worst_step = moments[i]->step;
        }
    }
    s.median = bench::median(even);
    return s;
}

// One iteration renders every moment once in each draw order, the
// default near to far and the painter's far to near, each time after one
// untimed render that warms the caches as the frame before would, and
// times one memcpy and one memset of the frame. The counters are medians
// over the iterations: per moment, then the median of the even moments
// and the worst of all; `x_far_to_near` is how many times longer the far
// to near order takes (median against median).
void BM_WorldLoop(benchmark::State& state) {
    World& w = world();
    std::vector<const Moment*> moments;
    for (const Moment& m : w.even) moments.push_back(&m);
    for (const Moment& m : w.worst) moments.push_back(&m);
    std::vector<std::vector<double>> ns(moments.size()), painter_ns(moments.size());
    std::vector<double> copy_ns, set_ns;
    std::vector<uint8_t> from(bench::FRAME_COPY_BYTES, 1), to(bench::FRAME_COPY_BYTES);
    engine::Camera camera{};
    uint64_t pixels = 0, painter_pixels = 0;
    uint32_t rounds = 0;
    auto timed = [&](engine::DrawOrder order, std::vector<double>& into, uint64_t& count, bool even) {
        engine::draw_order = order;
        engine::render_frame(*w.state, camera, w.frame.data());
        uint64_t before = raster::pixels_filled;
        auto start = std::chrono::steady_clock::now();
        engine::render_frame(*w.state, camera, w.frame.data());
        benchmark::ClobberMemory();
        into.push_back(
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        if (even) count += raster::pixels_filled - before;
    };
    for (auto _ : state) {
        for (size_t i = 0; i < moments.size(); ++i) {
            pose(w, *moments[i], camera);
            bool even = i < w.even.size();
            // The first frames after a jump to another moment run slower
            // (the branch predictors still know the previous one): both
            // orders draw the moment untimed first, and they take turns
            // in coming first.
            for (engine::DrawOrder order : {engine::DrawOrder::NEAR_TO_FAR, engine::DrawOrder::FAR_TO_NEAR}) {
                engine::draw_order = order;
                engine::render_frame(*w.state, camera, w.frame.data());
            }
            if (rounds % 2 == 0) {
                timed(engine::DrawOrder::NEAR_TO_FAR, ns[i], pixels, even);
                timed(engine::DrawOrder::FAR_TO_NEAR, painter_ns[i], painter_pixels, even);
            } else {
                timed(engine::DrawOrder::FAR_TO_NEAR, painter_ns[i], painter_pixels, even);
                timed(engine::DrawOrder::NEAR_TO_FAR, ns[i], pixels, even);
            }
        }
        engine::draw_order = engine::DrawOrder::NEAR_TO_FAR;
        ++rounds;
        copy_ns.push_back(bench::median(bench::time_calls(
            [&] {
                std::memcpy(to.data(), from.data(), bench::FRAME_COPY_BYTES);
                benchmark::DoNotOptimize(to.data());
            },
            15)));
        set_ns.push_back(bench::median(bench::time_calls(
            [&] {
                std::memset(to.data(), 0x2A, bench::FRAME_COPY_BYTES);
                benchmark::DoNotOptimize(to.data());
            },
            15)));
    }
    Summary near = summarise(ns, moments, w.even.size());
    Summary painter = summarise(painter_ns, moments, w.even.size());
    double copy = bench::median(copy_ns), set = bench::median(set_ns);
    double frames = double(state.iterations() * w.even.size());
    state.counters["memcpy_us"] = copy / 1e3;
    state.counters["memset_us"] = set / 1e3;
    state.counters["median_us"] = near.median / 1e3;
    state.counters["worst_us"] = near.worst / 1e3;
    state.counters["median_x_memcpy"] = near.median / copy;
    state.counters["worst_x_memcpy"] = near.worst / copy;
    state.counters["median_x_memset"] = near.median / set;
    state.counters["worst_step"] = near.worst_step;
    state.counters["px"] = double(pixels) / frames;
    state.counters["far_to_near_median_us"] = painter.median / 1e3;
    state.counters["far_to_near_worst_us"] = painter.worst / 1e3;
    state.counters["far_to_near_px"] = double(painter_pixels) / frames;
    state.counters["x_far_to_near"] = painter.median / near.median;
}
BENCHMARK(BM_WorldLoop)->Iterations(21)->Unit(benchmark::kMillisecond);

// Each moment rendered 30 times in a row in the default order, as the intro
// renders frame after frame, and the fastest of the last 27 kept: the
// fastest time is the least disturbed by the rest of a shared machine. The
// counters: the mean of those times over the 48 even moments and the
// largest of them, against the fastest memcpy of the frame in the same run.
void BM_WorldRepeated(benchmark::State& state) {
    constexpr int RENDERS = 30, UNTIMED = 3;
    World& w = world();
    engine::Camera camera{};
    std::vector<uint8_t> from(bench::FRAME_COPY_BYTES, 1), to(bench::FRAME_COPY_BYTES);
    double sum = 0, largest = 0, copy = 1e18;
    for (auto _ : state) {
        for (const Moment& m : w.even) {
            pose(w, m, camera);
            std::vector<double> ns =
                bench::time_calls([&] { engine::render_frame(*w.state, camera, w.frame.data()); }, RENDERS);
            double fastest = *std::min_element(ns.begin() + UNTIMED, ns.end());
            sum += fastest;
            largest = std::max(largest, fastest);
            for (double t : bench::time_calls(
                     [&] {
                         std::memcpy(to.data(), from.data(), bench::FRAME_COPY_BYTES);
                         benchmark::DoNotOptimize(to.data());
                     },
                     5)) {
                copy = std::min(copy, t);
            }
        }
    }
    double mean = sum / double(state.iterations() * w.even.size());
    state.counters["mean_us"] = mean / 1e3;
    state.counters["largest_us"] = largest / 1e3;
    state.counters["memcpy_us"] = copy / 1e3;
    state.counters["mean_x_memcpy"] = mean / copy;
    state.counters["largest_x_memcpy"] = largest / copy;
}
BENCHMARK(BM_WorldRepeated)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
