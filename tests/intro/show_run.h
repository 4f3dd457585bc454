// The whole program, headless and stepped, in a child process: the intro
// runs from intro_main to program_exit under the host's own options
// (scripted keys, time limits), and at every presented frame the child
// notes what the display shows and where the show stands. The parent gets
// those notes, the console output and the exit code.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/present.h"
#include "intro/anim_texture.h"
#include "intro/intro_main.h"
#include "intro/text_pages.h"
#include "intro/timeline_state.h"
#include "intro/world_setup.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/keyboard.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/timer.h"

namespace show_test {

constexpr int VIEW_TOP = 20, VIEW_BOTTOM = 220;

// One presented frame.
struct Present {
    uint64_t number;   // 1 for the first frame presented
    uint64_t time_ns;  // virtual time of the present
    uint64_t hash;     // of the display's pixels
    bool in_show;      // the 3D part (the opening's frames are not)
    uint32_t song_position, song_row;
    int32_t global_volume;  // the player's
    int32_t steps_after;    // logic steps the frame loop runs after this present
    int32_t flash_level, fade_level, anim_step_counter, anim_frame_counter;
    float wobble_phase;
    engine::PathFollower camera, flare0;
    int32_t text_state, text_timer, text_brightness, text_line, page_line_count, page_block_width;
    int32_t fps_tenths;
    uint32_t pixel_24_220;         // the display at (24, 220)
    uint32_t min_view_channel;     // the smallest channel value in rows 20..219
    uint32_t overlay_white;        // white pixels in the overlay's column (x 4..99, y 20..220)
    uint32_t changed_view_pixels;  // pixels of rows 20..219 that differ from the frame before
    bool space_held, one_held, overlay_held, a_held;
};

// What the program left when it exited.
struct Ending {
    int code = -1;
    bool music_stopped = false;  // the player STOPPED, the timer service removed
};

struct ShowRun {
    std::vector<Present> frames;
    Ending ending;
    std::string console;  // the DOS output, as the host echoes it
    int status = -1;      // the child's exit status

    // The first frame of the 3D part, or frames.size().
    size_t first_show_frame() const {
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].in_show) return i;
        }
        return frames.size();
    }
    // The first frame presented at or after `seconds` of virtual time.
    size_t at(double seconds) const {
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].time_ns >= uint64_t(seconds * 1e9)) return i;
        }
        return frames.size();
    }
};

namespace detail {

inline std::vector<Present> notes;
inline std::string notes_path;
inline std::vector<uint32_t> previous;

inline uint64_t hash_pixels(const std::vector<uint32_t>& pixels) {
    uint64_t h = 0xCBF29CE484222325u;
    for (uint32_t p : pixels) h = (h ^ p) * 0x100000001B3u;
    return h;
}

inline bool held(uint8_t scan) { return platform::KeyTable[scan].load() == 1; }

inline void note(const platform::DisplayFrame& f) {
    Present p{};
    p.number = notes.size() + 1;
    p.time_ns = f.time_ns;
    p.hash = hash_pixels(f.pixels);
    p.in_show = intro::anim_built_frame != intro::ANIM_FIRST_BUILT_FRAME;
    p.song_position = intro::song_position();
    p.song_row = intro::song_row();
    p.global_volume = sound::player() ? sound::player()->global_volume : -1;
    p.steps_after = intro::logic_steps(display::present_state.frame_ticks);
    const intro::TimelineState& t = intro::timeline_state;
    p.flash_level = t.flash_level;
    p.fade_level = t.fade_level;
    p.anim_step_counter = t.anim_step_counter;
    p.anim_frame_counter = t.anim_frame_counter;
    p.wobble_phase = t.wobble_phase;
    p.camera = t.camera_follower;
    p.flare0 = t.flare_followers[0];
    const intro::TextPageState& s = intro::text_page_state;
    p.text_state = int32_t(s.text_state);
    p.text_timer = s.text_timer;
    p.text_brightness = s.text_brightness;
    p.text_line = s.text_line;
    p.page_line_count = s.page_line_count;
    p.page_block_width = s.page_block_width;
    p.fps_tenths = display::present_state.fps_tenths;
    if (f.width == 320 && f.height == 240) {
        p.pixel_24_220 = f.pixels[220 * 320 + 24] & 0xFFFFFF;
        uint32_t least = 255;
        for (int y = VIEW_TOP; y < VIEW_BOTTOM; ++y) {
            for (int x = 0; x < 320; ++x) {
                uint32_t v = f.pixels[y * 320 + x];
                least = std::min({least, v & 255, (v >> 8) & 255, (v >> 16) & 255});
            }
        }
        p.min_view_channel = least;
        for (int y = VIEW_TOP; y <= VIEW_BOTTOM; ++y) {
            for (int x = 4; x < 100; ++x) p.overlay_white += (f.pixels[y * 320 + x] & 0xFFFFFF) == 0xFFFFFF;
        }
        if (previous.size() == f.pixels.size()) {
            for (int i = VIEW_TOP * 320; i < VIEW_BOTTOM * 320; ++i)
                p.changed_view_pixels += f.pixels[i] != previous[i];
        }
        previous = f.pixels;
    }
    p.space_held = held(platform::SCAN_SPACE);
    p.one_held = held(platform::SCAN_1);
    p.overlay_held = held(display::OVERLAY_KEY);
    p.a_held = held(platform::SCAN_A);
    notes.push_back(p);
}

inline void on_exit(int code) {
    Ending e;
    e.code = code;
    const sound::PlayerState* player = sound::player();
    e.music_stopped = player && player->play_state.load() == sound::STOPPED && !sound::timer_installed();
    std::ofstream out(notes_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&e), sizeof e);
    out.write(reinterpret_cast<const char*>(notes.data()), std::streamsize(notes.size() * sizeof(Present)));
    out.close();
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace detail

// Runs the intro with the host options `args` (for example "--seconds=8",
// "--keys=escape@5-"); --headless is added.
// The program's module-level state as at program start, whatever the tests
// before this one in the same process left behind; for a child process
// about to run the intro.
inline void reset_program_state() {
    sound::timer_reset();
    sound::player_attach(nullptr, nullptr, nullptr);
    intro::reset_show();
    display::present_state = {};
}

// The intro's options from `args` (the program's name first), parsed as
// the intro parses them, in a forked child: a command line it refuses ends
// the child with code 91.
inline platform::host::Options child_options(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    platform::host::Options options;
    options.title = "intro";
    if (platform::host::parse_options(int(args.size()), argv.data(), "intro", options) != -1) std::_Exit(91);
    return options;
}

inline ShowRun run_show(std::vector<std::string> args) {
    namespace fs = std::filesystem;
    static int serial = 0;
    const fs::path dir = fs::temp_directory_path() /
                         ("show_run_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(dir);
    const std::string notes_path = (dir / "notes.bin").string(),
                      console_path = (dir / "console.txt").string();
    args.insert(args.begin(), "--headless");
    args.insert(args.begin(), "intro");

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        std::FILE* console = std::freopen(console_path.c_str(), "w", stdout);
        if (!console) std::_Exit(90);
        platform::host::Options options = child_options(args);
        reset_program_state();
        platform::boot(options.settings);
        platform::machine().set_frame_limit(options.frames);
        detail::notes_path = notes_path;
        detail::notes.reserve(8192);
        platform::machine().on_present = detail::note;
        platform::set_exit_handler(detail::on_exit);
        intro::intro_main();
    }
    ShowRun run;
    int status = 0;
    waitpid(child, &status, 0);
    run.status = status;
    std::ifstream in(notes_path, std::ios::binary);
    in.read(reinterpret_cast<char*>(&run.ending), sizeof run.ending);
    Present p;
    while (in.read(reinterpret_cast<char*>(&p), sizeof p)) run.frames.push_back(p);
    std::ifstream console(console_path);
    std::stringstream text;
    text << console.rdbuf();
    run.console = text.str();
    fs::remove_all(dir);
    return run;
}

}  // namespace show_test
