// The show's frame as the frame loop makes it, at 24 evenly spaced times of
// the camera's loop, each with every effect of its moment: the scene's
// changes, the 3D scene with its flares, the text pages, the flash and the
// fade, the statistics overlay, the conversion into display memory and the
// logic steps after it. Medians and worst against a memcpy of the
// 307,200-byte frame in the same run, and each stage's share.
//
// The moments come from the show itself: the virtual PC (stepped, with the
// default sound card) runs the intro's start-up, its opening and its frame
// loop with the music playing, so the song's position brings the white fade
// and the pages of text where they belong; at each of the 24 times
// everything that carries the show from one frame to the next is kept, and
// the timed frames start again from there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/frame_copy.h"
#include "data/embedded.h"
#include "display/console.h"
#include "display/present.h"
#include "display/stats_overlay.h"
#include "display/video_modes.h"
#include "engine/engine_init.h"
#include "engine/engine_state.h"
#include "engine/path.h"
#include "engine/render_frame.h"
#include "intro/intro_main.h"
#include "intro/opening.h"
#include "intro/post_effects.h"
#include "intro/text_pages.h"
#include "intro/timeline.h"
#include "intro/world_setup.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/irq.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/sound_start.h"
#include "sound/timer.h"

namespace {

constexpr int MOMENTS = 24;
constexpr int ROUNDS = 21;

enum Stage { SCENE, RENDER, TEXT, FLASH, FADE, OVERLAY, CONVERT, LOGIC, STAGES };
constexpr const char* STAGE_NAMES[STAGES] = {"scene", "render",  "text",    "flash",
                                             "fade",  "overlay", "convert", "logic"};

// Everything a frame of the loop starts from.
struct Moment {
    uint32_t step = 0;        // logic steps into the 3D part
    double show_seconds = 0;  // virtual time since the 3D part began
    intro::ShowMoment show{};
    std::vector<uint8_t> text_buffer, anim_image;
    display::PresentState present{};
    uint32_t song_position = 0, song_row = 0;
    int32_t steps_after = 0;  // logic steps the frame loop ran after it
};

struct Show {
    std::unique_ptr<engine::EngineState> state = std::make_unique<engine::EngineState>();
    uint8_t* frame = nullptr;
    uint8_t* text_buffer = nullptr;
    const intro::ProductTable* products = nullptr;
    std::vector<uint8_t> module;
    uint32_t loop_steps = 0;
    std::vector<Moment> moments;
};

uint8_t* aligned_block(uint32_t bytes) {
    platform::HighBlock b = platform::alloc_high(bytes + 16);
    if (b.failed) std::abort();
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(b.address) + 15) & ~uintptr_t(15));
}

// Logic steps until the camera follower is back at the start of its path.
uint32_t camera_loop_steps() {
    engine::PathFollower camera = intro::timeline_state.camera_follower;
    uint32_t steps = 0;
    for (bool done = false; !done; ++steps) {
        const int32_t before = camera.segment;
        engine::path_advance(camera, 1.0f);
        done = before == camera.length - 4 * engine::PATH_KEY_BYTES && camera.segment == 0;
    }
    return steps;
}

Moment keep(const Show& s, uint32_t step, uint64_t show_start_ns) {
    Moment m;
    m.step = step;
    m.show_seconds = double(platform::machine().now() - show_start_ns) / 1e9;
    m.show = intro::save_show_moment();
    m.text_buffer.assign(s.text_buffer, s.text_buffer + display::FRAME_BYTES);
    m.anim_image.assign(s.state->textures[0].image, s.state->textures[0].image + engine::IMAGE_BYTES);
    m.present = display::present_state;
    m.song_position = intro::song_position();
    m.song_row = intro::song_row();
    return m;
}

void restore(Show& s, const Moment& m) {
    intro::restore_show_moment(m.show);
    std::memcpy(s.text_buffer, m.text_buffer.data(), display::FRAME_BYTES);
    std::memcpy(s.state->textures[0].image, m.anim_image.data(), engine::IMAGE_BYTES);
    display::present_state = m.present;
    sound::PlayerState* p = sound::player();
    p->song_position.store(m.song_position);
    p->song_row.store(m.song_row);
}

// The intro's start-up in its order, its opening, then its frame loop over
// one loop of the camera, keeping the 24 moments on the way.
Show& show() {
    static std::unique_ptr<Show> built = [] {
        auto s = std::make_unique<Show>();
        std::string a0 = "bench", a1 = "--headless", a2 = "--keys=space@0";
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        platform::host::Options options;
        options.title = "bench";
        if (platform::host::parse_options(3, argv, "bench", options) != -1) std::abort();
        options.settings.echo_console = false;
        platform::boot(options.settings);
        sound::sound_reset();
        sound::timer_reset();
        sound::player_attach(nullptr, nullptr, nullptr);
        platform::sti();
        display::set_text_mode();
        display::print_dos_string(data::STARTUP_BANNER.data());
        if (!engine::engine_init(*s->state) || !intro::opening_prepare()) std::abort();
        sound::sound_init();
        intro::compute_fade_curve();
        s->frame = aligned_block(2 * display::FRAME_BYTES);
        s->text_buffer = s->frame + display::FRAME_BYTES;
        if (!intro::set_up_world(*s->state, std::span(s->frame, display::FRAME_BYTES))) std::abort();
        std::memset(s->frame, 0, 2 * display::FRAME_BYTES);
        platform::keyboard_install();
        s->module.assign(data::MODULE.begin(), data::MODULE.end());
        sound::music_start(s->module.data(), intro::MUSIC_VOLUME);
        intro::run_opening_phase();
        intro::set_texture_scales(*s->state);
        intro::reset_text_pages();
        s->products = intro::opening_state.products;

        s->loop_steps = camera_loop_steps();
        const uint64_t show_start = platform::machine().now();
        engine::Camera camera{};
        auto* pixels = reinterpret_cast<uint32_t*>(s->frame);
        intro::TimelineState& timeline = intro::timeline_state;
        uint32_t steps = 0;
        while (s->moments.size() < MOMENTS) {
            const uint32_t next = uint32_t(uint64_t(s->loop_steps) * s->moments.size() / MOMENTS);
            const bool kept = steps >= next;
            if (kept) s->moments.push_back(keep(*s, steps, show_start));
            intro::change_scene(*s->state, camera);
            engine::render_frame(*s->state, camera, pixels);
            intro::update_text_pages(s->frame, s->text_buffer, *s->products);
            if (timeline.flash_level != 0) intro::apply_flash(timeline.flash_level, s->frame, *s->products);
            if (timeline.fade_level != 0) intro::apply_fade(timeline.fade_level, s->frame);
            display::present_frame(s->frame, s->state.get());
            const int32_t n = intro::logic_steps(display::present_state.frame_ticks);
            if (kept) s->moments.back().steps_after = n;
            for (int32_t k = 0; k < n; ++k) intro::logic_step();
            steps += uint32_t(std::max(n, 0));
            std::memset(s->frame + intro::OVERLAY_STRAY_Y * display::FRAME_PITCH + intro::OVERLAY_STRAY_X * 4,
                        0, 4);
        }
        sound::music_stop();
        return s;
    }();
    return *built;
}

// One frame from moment `m`, each stage timed into `ns` when given.
void frame(Show& s, const Moment& m, double* ns) {
    using clock = std::chrono::steady_clock;
    engine::Camera camera{};
    const intro::TimelineState& timeline = intro::timeline_state;
    auto t = clock::now();
    auto lap = [&](Stage stage) {
        benchmark::ClobberMemory();
        auto now = clock::now();
        if (ns) ns[stage] = std::chrono::duration<double, std::nano>(now - t).count();
        t = now;
    };
    intro::change_scene(*s.state, camera);
    lap(SCENE);
    engine::render_frame(*s.state, camera, reinterpret_cast<uint32_t*>(s.frame));
    lap(RENDER);
    intro::update_text_pages(s.frame, s.text_buffer, *s.products);
    lap(TEXT);
    if (timeline.flash_level != 0) intro::apply_flash(timeline.flash_level, s.frame, *s.products);
    lap(FLASH);
    if (timeline.fade_level != 0) intro::apply_fade(timeline.fade_level, s.frame);
    lap(FADE);
    // As while its key is held: present_frame draws it before the retrace.
    display::draw_stats_overlay(s.frame, s.state.get(), display::present_state.fps_tenths);
    lap(OVERLAY);
    display::convert_frame_to_display(s.frame);
    lap(CONVERT);
    for (int32_t k = 0; k < m.steps_after; ++k) intro::logic_step();
    std::memset(s.frame + intro::OVERLAY_STRAY_Y * display::FRAME_PITCH + intro::OVERLAY_STRAY_X * 4, 0, 4);
    lap(LOGIC);
}

const char* text_state_name(intro::TextState t) {
    switch (t) {
    case intro::TextState::IDLE: return "idle";
    case intro::TextState::APPEARING: return "appearing";
    case intro::TextState::VANISHING: return "vanishing";
    }
    return "?";
}

BENCHMARK(bench::BM_MemcpyFrame);

// One iteration is one round: every moment once untimed (warming the caches
// as the frame before would) and once timed, then the yardstick. The
// counters are medians over the rounds: per moment and stage, then the
// median and the worst of the 24 frames.
void BM_ShowFrame(benchmark::State& state) {
    Show& s = show();
    const size_t n = s.moments.size();
    std::vector<std::array<std::vector<double>, STAGES>> ns(n);
    std::vector<std::vector<double>> totals(n), totals_no_overlay(n);
    std::vector<double> copy_ns;
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            restore(s, s.moments[i]);
            frame(s, s.moments[i], nullptr);
            restore(s, s.moments[i]);
            double t[STAGES] = {};
            frame(s, s.moments[i], t);
            double sum = 0;
            for (int k = 0; k < STAGES; ++k) {
                ns[i][k].push_back(t[k]);
                sum += t[k];
            }
            totals[i].push_back(sum);
            totals_no_overlay[i].push_back(sum - t[OVERLAY]);
        }
        copy_ns.push_back(bench::memcpy_ns(bench::FRAME_COPY_BYTES));
    }
    const double copy = bench::median(copy_ns);
    std::vector<double> frame_ns, frame_no_overlay_ns;
    double stage_sum[STAGES] = {}, all = 0;
    double worst = 0;
    size_t worst_i = 0;
    for (size_t i = 0; i < n; ++i) {
        frame_ns.push_back(bench::median(totals[i]));
        frame_no_overlay_ns.push_back(bench::median(totals_no_overlay[i]));
        if (frame_ns.back() > worst) {
            worst = frame_ns.back();
            worst_i = i;
        }
        for (int k = 0; k < STAGES; ++k) {
            double m = bench::median(ns[i][k]);
            stage_sum[k] += m;
            all += m;
        }
    }
    const double med = bench::median(frame_ns);
    state.counters["memcpy_us"] = copy / 1e3;
    state.counters["median_us"] = med / 1e3;
    state.counters["worst_us"] = worst / 1e3;
    state.counters["median_x_memcpy"] = med / copy;
    state.counters["worst_x_memcpy"] = worst / copy;
    state.counters["median_no_overlay_x"] = bench::median(frame_no_overlay_ns) / copy;
    state.counters["worst_step"] = s.moments[worst_i].step;
    for (int k = 0; k < STAGES; ++k)
        state.counters[std::string("pct_") + STAGE_NAMES[k]] = 100 * stage_sum[k] / all;

    // The moments, for reading the figures against the show.
    std::fprintf(stderr, "%5s %7s %6s %5s %5s %-9s %8s %7s", "step", "t_s", "song", "flash", "fade", "text",
                 "frame_us", "x_copy");
    for (const char* name : STAGE_NAMES) std::fprintf(stderr, " %7s", name);
    std::fprintf(stderr, "\n");
    for (size_t i = 0; i < n; ++i) {
        const Moment& m = s.moments[i];
        char song[16];
        std::snprintf(song, sizeof song, "%u:%02u", m.song_position, m.song_row);
        std::fprintf(stderr, "%5u %7.2f %6s %5d %5d %-9s %8.1f %7.1f", m.step, m.show_seconds, song,
                     m.show.timeline.flash_level, m.show.timeline.fade_level,
                     text_state_name(m.show.text.text_state), frame_ns[i] / 1e3, frame_ns[i] / copy);
        for (int k = 0; k < STAGES; ++k) std::fprintf(stderr, " %7.1f", bench::median(ns[i][k]) / 1e3);
        std::fprintf(stderr, "\n");
    }
}
BENCHMARK(BM_ShowFrame)->Iterations(ROUNDS)->Unit(benchmark::kMillisecond);

}  // namespace
