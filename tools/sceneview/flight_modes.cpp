// Coverage, contact sheet and flight frames: the embedded world rendered
// along the camera loop at the intro's logic steps.
#include "tools/sceneview/flight_modes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "authoring/frame_hash.h"
#include "authoring/world/flight.h"
#include "cli/command_line.h"
#include "engine/engine_init.h"
#include "engine/look.h"
#include "engine/render_frame.h"
#include "platform/boot.h"
#include "platform/host/capture.h"
#include "platform/keyboard.h"
#include "platform/machine/machine.h"

namespace sceneview {

using authoring::Flight;
using authoring::flight_frame;
using authoring::flight_start;
using authoring::flight_step;
using authoring::hash_pixels;
using authoring::HASH_START;
using authoring::load_embedded_world;

namespace {

// Renders the intro's flight either as one frame at a chosen step or as a single pass over the
// camera loop that serves the coverage figures, the frame hash and the contact sheet together. The
// options are registered first, then tested to see whether a flight mode is wanted, and then run
// on a freshly booted platform and engine. In both ways of running, a step prepares the scene
// before any drawing and moves the flight afterwards, so that an image belongs to the step it is
// labelled with. Coverage rests on clearing the frame to a marker colour and counting what is left
// of it inside the view rows.
constexpr int W = engine::INTRO_LOOK.frame_width, H = engine::INTRO_LOOK.frame_height;
constexpr int VIEW_TOP = engine::INTRO_LOOK.view_top, VIEW_BOTTOM = engine::INTRO_LOOK.view_bottom;
constexpr uint32_t MARKER = 0x00FF00FFu;  // magenta: nothing drawn here
constexpr int SHEET_FRAMES = 24, SHEET_COLUMNS = 6;
constexpr int MAX_FLIGHT_STEP = 1'000'000;

// Luminance above 40: 0.299 R + 0.587 G + 0.114 B > 40 in integers, which
// decides every colour as the same sum in doubles does.
bool bright(uint32_t p) { return 299 * ((p >> 16) & 255) + 587 * ((p >> 8) & 255) + 114 * (p & 255) > 40000; }

// Marker pixels among n, counted without a branch so that the loop runs
// wide (AVX2 where there is one); frames are almost always covered.
uint32_t count_markers(const uint32_t* pixels, size_t n) {
    // The comparison yields 0 or 1 and is added as it is, so the loop has no data-dependent jump.
    uint32_t count = 0;
    for (size_t i = 0; i < n; ++i) count += pixels[i] == MARKER;
    return count;
}
// The same loop, with AVX2 code allowed in this function alone. It may be called only after
// has_avx2 has been found true, because the instructions fault on a processor that lacks them.
[[gnu::target("avx2")]] uint32_t count_markers_avx2(const uint32_t* pixels, size_t n) {
    uint32_t count = 0;
    for (size_t i = 0; i < n; ++i) count += pixels[i] == MARKER;
    return count;
}
// Evaluated once, during static initialisation, so the per-frame call costs one test. The init
// call comes first because the processor data may not be filled in yet at that stage.
const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

uint32_t markers(const uint32_t* pixels, size_t n) {
    return has_avx2 ? count_markers_avx2(pixels, n) : count_markers(pixels, n);
}

// Labels in a 3 × 5 digit font (the virtual PC's character set is only a
// stand-in): digits, '.', 's' and 'k', drawn twice as large.
void draw_text(std::vector<uint32_t>& pixels, int width, int x, int y, const std::string& text) {
    static const uint16_t glyphs[13] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF,
                                        0x7249, 0x7BEF, 0x7BCF, 0x0002, 0x3C9E, 0x4BAD};
    // A character's position in this string is its index in glyphs, so both must keep the same
    // order: '.' finds 10, 's' 11 and 'k' 12.
    const std::string chars = "0123456789.sk";
    for (size_t i = 0; i < text.size(); ++i) {
        size_t g = chars.find(text[i]);
        // A character without a glyph draws nothing but still takes its 8-pixel place, because the
        // x position comes from i.
        if (g == std::string::npos) continue;
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Bit 14 is the top left cell, and the bits run down along the rows: row 1, column
                // 2 is bit 14 - 5 = 9.
                if (!(glyphs[g] >> (14 - (r * 3 + c)) & 1)) continue;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // A glyph is 6 pixels wide after doubling, and the advance of 8 leaves a
                        // gap of 2. Nothing is clipped, so the caller must place the whole text
                        // inside the picture.
                        pixels[size_t(y + 2 * r + dy) * width + x + int(i) * 8 + 2 * c + dx] = 0x00FFFFFFu;
                    }
                }
            }
        }
    }
}

// The yardstick of the frame's time: the median of 101 copies of the
// 307,200-byte frame between warm buffers, in microseconds.
double frame_copy_us() {
    // Filling both buffers writes to their pages before timing starts, so the copies do not pay
    // for first-touch page faults.
    std::vector<uint32_t> from(W * H, 1), to(W * H);
    std::vector<double> us;
    for (int i = 0; i < 102; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), W * H * 4);
        // Tells the compiler that the copied bytes may be read here; otherwise it could drop a
        // memcpy whose result is never used.
        asm volatile("" : : "r"(to.data()) : "memory");
        double took =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        // The first of the 102 passes only warms the caches and is thrown away, which leaves 101
        // times.
        if (i > 0) us.push_back(took);
    }
    // Index 50 of 101 has 50 values on either side, so partial ordering around it is enough for
    // the median.
    std::nth_element(us.begin(), us.begin() + 50, us.end());
    return us[50];
}

// Totals over one pass of the loop. The minima start at the top of their range and the worst count
// at 0, so real frames replace them; strict comparisons then keep the earliest step when several
// frames tie.
struct LoopStats {
    uint64_t frames = 0, uncovered = 0, uncovered_with_neighbour = 0, frames_uncovered = 0;
    uint32_t worst = 0, worst_step = 0;
    uint64_t frames_faces_ok = 0, frames_bright_ok = 0, frames_both_ok = 0, frames_flares = 0;
    uint32_t min_faces = ~0u, min_faces_step = 0;
    double min_bright = 1, min_bright_step = 0, sum_bright = 0, sum_faces = 0;
    std::vector<uint64_t> uncovered_by_segment = std::vector<uint64_t>(256, 0);
    // ~0u marks a segment in which no frame was measured. It is not below 40, so the report passes
    // over such a segment.
    std::vector<uint32_t> fewest_faces_by_segment = std::vector<uint32_t>(256, ~0u);
};

}  // namespace

// Binds the options to the fields of o. The parser fills them in later, so o has to outlive the
// parse and is meaningful only after it.
void add_flight_options(cli::CommandLine& app, FlightOptions& o) {
    app.flag("--coverage", o.coverage,
             "render the embedded world along the whole camera loop at every logic step, clearing "
             "the frame to a marker colour first, and print 'uncovered pixels: N over M frames' "
             "(with --stats also the faces drawn and the brightness over the loop)");
    app.text("--contact-sheet", o.contact_sheet,
             "render the embedded world at 24 evenly spaced times of the camera loop, with the "
             "flares, into one PNG (6 x 4 views of rows 20..219)",
             "FILE");
    // Every step before the one drawn is run (a few microseconds each): the
    // bound is about four hours of the show, a few seconds of stepping.
    app.whole("--flight-step", o.flight_step, 0, MAX_FLIGHT_STEP,
              "render the embedded world at this logic step of the camera loop to --out (at most "
              "1,000,000, about four hours of the show)");
    app.flag("--hash", o.hash,
             "render the whole camera loop as --coverage does and print 'frame hash: H over M frames', "
             "a 64-bit hash of every frame, to compare the pictures of two builds");
    app.text("--dump-uncovered", o.dump_uncovered,
             "with --coverage: write up to 40 frames that leave more than 20 pixels uncovered into DIR",
             "DIR");
}

// A flight step of 0 is a valid request for the first frame, and -1 means not given. The dump
// folder does not select a mode by itself, since it only adds output to the coverage pass.
bool flight_mode_requested(const FlightOptions& o) {
    return o.coverage || o.hash || !o.contact_sheet.empty() || o.flight_step >= 0;
}

// Boots the platform, loads the world and runs the requested mode. Setup failures return 1, a file
// that cannot be written returns what cli::fail gives, and success returns 0.
int run_flight_mode(const FlightOptions& o, const std::string& out, uint32_t high_kib, bool stats) {
    platform::Settings settings;
    settings.high_memory_kib = high_kib;
    settings.echo_console = false;
    // Space held from the start ends the pause before the graphics mode, so
    // that a run's time is the renderer's.
    settings.key_script = {{0, platform::SCAN_SPACE, true, true}};
    platform::boot(settings);
    auto state = std::make_unique<engine::EngineState>();
    if (!engine::engine_init(*state)) {
        std::fprintf(stderr, "sceneview: the engine cannot have its memory (try a larger --high-memory)\n");
        return 1;
    }
    if (!load_embedded_world(*state)) return 1;
    if (!o.dump_uncovered.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.dump_uncovered, ec);
        // The error code decides, not the return value, because create_directories also returns
        // false when the folder already exists.
        if (ec) return cli::fail("sceneview", "cannot create " + o.dump_uncovered + ": " + ec.message());
    }
    std::printf("objects %u textures %u vertices %u faces %u lines %u\n", state->object_count,
                state->texture_count, state->total_vertices, state->total_faces, state->total_lines);
    // The pass over the loop can take a while; flushing shows the counts at once even when the
    // output goes to a pipe or a file.
    std::fflush(stdout);

    Flight flight;
    flight_start(flight);
    engine::Camera camera{};
    std::vector<uint32_t> frame(W * H, 0);

    // A single frame takes precedence: this branch returns, so coverage, hash and contact sheet
    // are not run when a step is given as well.
    if (o.flight_step >= 0) {
        // Every frame before it changes the scene as the intro's frame loop
        // does (the animated texture draws on the random generator).
        for (int s = 0; s < o.flight_step; ++s) {
            flight_frame(flight, *state, camera);
            flight_step(flight);
        }
        // The last preparation has no step after it. For step 2 the order is frame, step, frame,
        // step, frame, draw.
        flight_frame(flight, *state, camera);
        engine::render_frame(*state, camera, frame.data());
        if (stats) {
            std::printf("eye %.1f %.1f %.1f zoom %.0f faces %u flares %u\n", camera.eye.x, camera.eye.y,
                        camera.eye.z, state->zoom, state->faces_drawn, state->flares_drawn);
            std::printf("objects in view:");
            for (uint32_t k = 0; k < state->object_count; ++k) {
                if (state->objects[k].flags & engine::OBJ_IN_VIEW) std::printf(" %u", k);
            }
            std::printf("\n");
        }
        platform::DisplayFrame picture{W, H, frame};
        if (std::string error; !platform::host::write_png(out, picture, error))
            return cli::fail("sceneview", error);
        return 0;
    }

    // One loop, step by step: 11,250 steps at the camera's speed.
    uint32_t loop_steps = authoring::loop_steps(flight);

    std::vector<uint32_t> sheet_steps;
    // Spreads the sheet's frames evenly and rounds down: with 11,250 steps they are 0, 468, 937
    // and so on up to 10,781. The product is formed in 64 bits so that a long loop cannot overflow
    // it.
    for (int i = 0; i < SHEET_FRAMES; ++i)
        sheet_steps.push_back(uint32_t(uint64_t(loop_steps) * i / SHEET_FRAMES));
    int sheet_w = SHEET_COLUMNS * W, sheet_h = (SHEET_FRAMES / SHEET_COLUMNS) * (VIEW_BOTTOM - VIEW_TOP);
    std::vector<uint32_t> sheet(size_t(sheet_w) * sheet_h, 0);
    size_t next_sheet = 0;
    int dumped = 0;
    LoopStats ls;
    bool measure = o.coverage;
    // The hash needs every frame drawn but none of the counting, so drawing and measuring are
    // switched separately.
    bool render_all = o.coverage || o.hash;
    uint64_t loop_hash = HASH_START;
    auto loop_start = std::chrono::steady_clock::now();

    for (uint32_t step = 0; step < loop_steps; ++step) {
        // The sheet steps rise, so comparing with the next one due is enough. This needs a loop of
        // at least 24 steps, since two equal entries could not both be matched.
        bool for_sheet =
            !o.contact_sheet.empty() && next_sheet < sheet_steps.size() && sheet_steps[next_sheet] == step;
        // The scene changes in every frame, drawn or not, as in the intro.
        flight_frame(flight, *state, camera);
        if (render_all || for_sheet) {
            // Rows the renderer leaves alone keep this fill, and it enters the hash. A sheet made
            // together with coverage or the hash therefore shows gaps in magenta, while a sheet
            // made alone shows them black.
            std::fill(frame.begin(), frame.end(), render_all ? MARKER : 0u);
            engine::render_frame(*state, camera, frame.data());
            // Each frame's hash seeds the next one, so the final value depends on the order of the
            // frames as well as on their pixels.
            if (o.hash) loop_hash = hash_pixels(frame, loop_hash);
        }
        if (measure) {
            // Counting starts at the first view row. The rows above and below the view are never
            // counted as uncovered.
            const uint32_t* view = &frame[VIEW_TOP * W];
            uint32_t n = markers(view, size_t(W) * (VIEW_BOTTOM - VIEW_TOP)), lit = 0;
            // The slower search for neighbours is skipped when the fast count found no marker
            // pixel.
            for (int y = VIEW_TOP; y < VIEW_BOTTOM && n != 0; ++y) {
                for (int x = 0; x < W; ++x) {
                    if (frame[y * W + x] != MARKER) continue;
                    // Tells isolated pinholes from larger gaps. The limits keep the test inside
                    // the view, and a pixel counts once however many neighbours it has: two
                    // adjacent marker pixels add 2, a lone one adds 0.
                    bool neighbour = (x > 0 && frame[y * W + x - 1] == MARKER) ||
                                     (x + 1 < W && frame[y * W + x + 1] == MARKER) ||
                                     (y > VIEW_TOP && frame[(y - 1) * W + x] == MARKER) ||
                                     (y + 1 < VIEW_BOTTOM && frame[(y + 1) * W + x] == MARKER);
                    if (neighbour) ++ls.uncovered_with_neighbour;
                }
            }
            // The brightness is only reported with --stats.
            if (stats) {
                // Marker pixels must be excluded explicitly: magenta weighs 299 * 255 + 114 * 255
                // = 105,315, far above the limit of 40,000, so gaps would otherwise count as lit.
                for (int i = 0; i < W * (VIEW_BOTTOM - VIEW_TOP); ++i)
                    lit += view[i] != MARKER && bright(view[i]);
            }
            ++ls.frames;
            ls.uncovered += n;
            // The segment is a byte offset, and dividing by 40 makes it an index: offset 120 gives
            // 3. The mask keeps the index inside the 256 entries. The flight has not been stepped
            // yet, so this is the segment of the frame just drawn.
            size_t seg = size_t(flight.moment.timeline.camera_follower.segment / 40) & 255;
            ls.uncovered_by_segment[seg] += n;
            ls.fewest_faces_by_segment[seg] = std::min(ls.fewest_faces_by_segment[seg], state->faces_drawn);
            if (n) ++ls.frames_uncovered;
            if (n > ls.worst) {
                ls.worst = n;
                ls.worst_step = step;
            }
            // Taking only every eighth step spreads the 40 images over at least 312 steps, so one
            // long gap does not fill the folder with near-identical pictures.
            if (n > 20 && !o.dump_uncovered.empty() && dumped < 40 && step % 8 == 0) {
                char name[64];
                std::snprintf(name, sizeof name, "/uncovered_%05u.png", step);
                platform::DisplayFrame picture{W, H, frame};
                if (std::string error; !platform::host::write_png(o.dump_uncovered + name, picture, error))
                    return cli::fail("sceneview", error);
                ++dumped;
            }
            // Without --stats lit stays 0 and so does this fraction; the brightness totals then
            // mean nothing, and they are not printed.
            double fraction = lit / double(W * (VIEW_BOTTOM - VIEW_TOP));
            bool faces_ok = state->faces_drawn >= 40, bright_ok = fraction >= 0.25;
            ls.frames_faces_ok += faces_ok;
            ls.frames_bright_ok += bright_ok;
            ls.frames_both_ok += faces_ok && bright_ok;
            ls.frames_flares += state->flares_drawn > 0;
            ls.sum_bright += fraction;
            ls.sum_faces += state->faces_drawn;
            if (state->faces_drawn < ls.min_faces) {
                ls.min_faces = state->faces_drawn;
                ls.min_faces_step = step;
            }
            if (fraction < ls.min_bright) {
                ls.min_bright = fraction;
                ls.min_bright_step = step;
            }
        }
        if (for_sheet) {
            // Fills the sheet row by row: entry 8 goes to column 2, row 1.
            int col = int(next_sheet) % SHEET_COLUMNS, row = int(next_sheet) / SHEET_COLUMNS;
            for (int y = VIEW_TOP; y < VIEW_BOTTOM; ++y) {
                // Copies the view rows alone, so subtracting VIEW_TOP puts the first view row at
                // the top of its cell.
                std::copy_n(
                    &frame[y * W], W,
                    &sheet[size_t(row * (VIEW_BOTTOM - VIEW_TOP) + y - VIEW_TOP) * sheet_w + col * W]);
            }
            char label[48];
            // A step lasts 0.014 s, so step 468 is labelled 6.6s. The number after k counts
            // segments from 1, unlike the report by segment, which counts from 0.
            std::snprintf(label, sizeof label, "%.1fs k%d", step * 0.014,
                          flight.moment.timeline.camera_follower.segment / 40 + 1);
            // The label goes on after the copy, which would overwrite it, and into the sheet only,
            // so the frame itself stays unlabelled.
            draw_text(sheet, sheet_w, col * W + 4, row * (VIEW_BOTTOM - VIEW_TOP) + 4, label);
            ++next_sheet;
        }
        // Must stay last in the pass: the segment statistics and the label read the flight's
        // position for the frame that was just drawn.
        flight_step(flight);
    }

    if (!o.contact_sheet.empty()) {
        platform::DisplayFrame picture{sheet_w, sheet_h, sheet};
        if (std::string error; !platform::host::write_png(o.contact_sheet, picture, error)) {
            return cli::fail("sceneview", error);
        }
    }
    if (measure) {
        if (stats) {
            // Never zero, because loop_steps counts at least the advance that closes the loop.
            double f = double(ls.frames);
            std::printf("frames with at least 40 faces drawn: %.2f %% (fewest %u at step %u, mean %.0f)\n",
                        100 * ls.frames_faces_ok / f, ls.min_faces, ls.min_faces_step, ls.sum_faces / f);
            std::printf(
                "frames with a quarter of the view above luminance 40: %.2f %% (least %.1f %% at step "
                "%.0f, mean %.1f %%)\n",
                100 * ls.frames_bright_ok / f, 100 * ls.min_bright, ls.min_bright_step,
                100 * ls.sum_bright / f);
            std::printf("frames meeting both: %.2f %%; frames with flares drawn: %.2f %%\n",
                        100 * ls.frames_both_ok / f, 100 * ls.frames_flares / f);
            std::printf(
                "frames with uncovered pixels: %llu (most %u at step %u); uncovered pixels next to "
                "another: %llu\n",
                (unsigned long long)ls.frames_uncovered, ls.worst, ls.worst_step,
                (unsigned long long)ls.uncovered_with_neighbour);
            std::printf("by segment (uncovered pixels, fewest faces):");
            for (size_t k = 0; k < 90; ++k) {
                // Lists a segment only if it has a gap or had a frame with fewer than 40 faces, so
                // a good loop prints a short line.
                if (ls.uncovered_by_segment[k] || ls.fewest_faces_by_segment[k] < 40) {
                    std::printf(" %zu:%llu,%u", k, (unsigned long long)ls.uncovered_by_segment[k],
                                ls.fewest_faces_by_segment[k]);
                }
            }
            std::printf("\n");
        }
        std::printf("uncovered pixels: %llu over %llu frames\n", (unsigned long long)ls.uncovered,
                    (unsigned long long)ls.frames);
        // The time covers everything since the loop began: stepping, drawing, counting, hashing
        // and any PNG files written. It is taken before the copy is timed, so that the yardstick
        // does not add to it.
        double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - loop_start).count() /
            double(ls.frames);
        double copy = frame_copy_us();
        std::printf("time per frame: %.1f us, %.1f x a memcpy of the frame (%.2f us)\n", us, us / copy, copy);
    }
    if (o.hash) {
        std::printf("frame hash: %016llx over %u frames\n", (unsigned long long)loop_hash, loop_steps);
    }
    return 0;
}

}  // namespace sceneview
