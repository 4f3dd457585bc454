// render_frame of the fixture world (498 faces, 90 flares) from several
// views, against a memcpy of the 307,200-byte frame in the same run.
#include <benchmark/benchmark.h>

#include "bench/frame_copy.h"

#include <cstring>
#include <memory>
#include <vector>

#include "authoring/fixture_world.h"
#include "engine/engine_init.h"
#include "engine/look.h"
#include "engine/render_frame.h"
#include "engine/scene_loader.h"
#include "platform/boot.h"
#include "platform/keyboard.h"
#include "raster/fillers.h"
#include "raster/random.h"

namespace fixture_world = authoring::fixture_world;

namespace {

constexpr size_t FRAME_BYTES = raster::FRAME_PIXELS * 4;

std::vector<uint8_t> hook_stream;
size_t hook_cursor = 0;
// Serves the textures strictly in sequence and never rewinds, which is enough because world()
// loads its scenes just once. A request beyond the remaining bytes copies nothing and returns
// false.
bool hook(uint8_t* destination, uint32_t count) {
    if (count > hook_stream.size() - hook_cursor) return false;
    std::memcpy(destination, hook_stream.data() + hook_cursor, count);
    hook_cursor += count;
    return true;
}

// The fixture world with the intro's settings, built once.
engine::EngineState& world() {
    // The lambda runs on the first call only; later calls return the same state, so what one
    // view's benchmark writes to it is still there for the next.
    static std::unique_ptr<engine::EngineState> state = [] {
        platform::Settings settings;
        settings.echo_console = false;
        settings.key_script = {{0, platform::SCAN_SPACE, true, true}};
        platform::boot(settings);
        auto s = std::make_unique<engine::EngineState>();
        engine::engine_init(*s);
        // The bytes must be in the stream before the scenes load, in the order in which they will
        // be asked for.
        for (const auto& t : fixture_world::textures())
            hook_stream.insert(hook_stream.end(), t.bytes.begin(), t.bytes.end());
        engine::read_hook = hook;
        // Binding by value copies each pair, since the elements of an initializer list are const
        // and the terminator has to be appended to the block.
        for (auto [block, kind] :
             {std::pair{fixture_world::scene(), 0u}, std::pair{fixture_world::flat_scene(), 1u}}) {
            block.insert(block.end(), engine::BLOCK_TERMINATOR_BYTES, 0);
            engine::scene_load(*s, block, kind, engine::OBJ_ACTIVE, 1.0f);
        }
        engine::set_light_and_fog(*s);
        // The flares' positions as the intro's start-up draws them.
        raster::random_state = raster::RANDOM_START;
        engine::engine_prepare(*s, engine::INTRO_LOOK.flares);
        engine::view_setup(*s, engine::INTRO_LOOK.view_mode);
        engine::set_view_rows(*s);
        engine::set_far_plane(*s);
        return s;
    }();
    return *state;
}

BENCHMARK(bench::BM_MemcpyFrame);
BENCHMARK(bench::BM_MemsetFrame);

void BM_RenderFrame(benchmark::State& state) {
    engine::EngineState& s = world();
    const fixture_world::View& view = fixture_world::VIEWS[state.range(0)];
    state.SetLabel(view.name);
    engine::Camera camera{view.eye, view.target, view.up, {}};
    // Zoom and light are set for every view because the shared state still holds those of the view
    // before. The light sits at the eye and points at the view's target.
    s.zoom = view.zoom;
    s.light_pos = view.eye;
    s.light_target = view.target;
    std::vector<uint32_t> frame(raster::FRAME_PIXELS);
    // pixels_filled runs on across benchmarks, so only its growth from here belongs to this view:
    // from 1,000,000 to 4,000,000 over 10 frames gives a px of 300,000.
    uint64_t before = raster::pixels_filled;
    for (auto _ : state) {
        engine::render_frame(s, camera, frame.data());
        benchmark::ClobberMemory();
    }
    double frames = double(state.iterations());
    state.counters["faces"] = s.faces_drawn;
    state.counters["flares"] = s.flares_drawn;
    state.counters["px"] = double(raster::pixels_filled - before) / frames;
    // Takes the total and not the average per frame, as kIsRate itself divides by the elapsed
    // time.
    state.counters["px_per_s"] =
        benchmark::Counter(double(raster::pixels_filled - before), benchmark::Counter::kIsRate);
}
// DenseRange includes both ends, hence the - 1 to stop at the last view.
BENCHMARK(BM_RenderFrame)
    ->DenseRange(0, int(std::size(fixture_world::VIEWS)) - 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
