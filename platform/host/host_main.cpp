// Running the program on the virtual PC: headless (stepped clock, on this
// thread) or in a window (real time: program, machine and UI threads).
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/host/capture.h"
#include "platform/host/host.h"
#include "platform/host/window.h"

namespace platform::host {

namespace {

const Options* active = nullptr;
std::atomic<bool> program_done{false};
std::atomic<int> exit_code{0};
bool threaded = false;
std::mutex done_mutex;
std::condition_variable done_cv;

void capture_frame(const DisplayFrame& frame) {
    uint64_t n = machine().frames_presented() + 1;  // this frame's number, from 1
    if (active->frames && n > active->frames) return;
    if ((n - 1) % active->capture_every != 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(n));
    std::string path = active->capture_dir + "/" + name;
    if (!write_png(path, frame)) std::fprintf(stderr, "capture: cannot write %s\n", path.c_str());
}

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// program_exit lands here, on the program's thread.
void on_program_exit(int code) {
    if (!threaded) {
        machine().stop_thread();
        finish(code);
    }
    exit_code = code;
    {
        std::lock_guard lock(done_mutex);
        program_done = true;
    }
    done_cv.notify_all();
    // The UI thread ends the process; this thread waits for that.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void run(const Options& options, Program program) {
    active = &options;
    if (!options.capture_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.capture_dir, ec);
        if (ec) {
            std::fprintf(stderr, "capture: cannot create %s: %s\n", options.capture_dir.c_str(),
                         ec.message().c_str());
            finish(2);
        }
    }
    boot(options.settings);
    Machine& m = machine();
    m.set_frame_limit(options.frames);
    if (!options.capture_dir.empty()) m.on_present = capture_frame;
    set_exit_handler(on_program_exit);

    if (options.headless) {
        program();
        finish(0);  // a program that returns ends as if it had exited with 0
    }

    WindowOptions w;
    w.scale = options.scale;
    w.fullscreen = options.fullscreen;
    w.title = options.title.c_str();
    if (!open_window(w)) finish(1);  // open_window has said why
    threaded = true;
    m.set_display_consumer(true);
    m.start_thread();
    std::thread program_thread([program] {
        program();
        on_program_exit(0);
    });
    program_thread.detach();
    run_window(m, program_done);
    close_window();
    m.stop_thread();
    finish(exit_code);
}

int host_main(int argc, char** argv, const char* program_name, Program program) {
    Options options;
    options.title = program_name;
    int code = parse_options(argc, argv, program_name, options);
    if (code >= 0) return code;
    run(options, program);
}

}  // namespace platform::host
