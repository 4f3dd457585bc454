// Running the program on the virtual PC: headless (stepped clock, on this
// thread) or in a window (real time: program, machine and UI threads).
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli/command_line.h"
#include "platform/boot.h"
#include "platform/host/audio_convert.h"
#include "platform/host/audio_device.h"
#include "platform/host/capture.h"
#include "platform/host/host.h"
#include "platform/host/window.h"
#include "platform/keyboard.h"

namespace platform::host {

namespace {

const Options* active = nullptr;
std::atomic<bool> program_done{false};
std::atomic<int> exit_code{0};
bool threaded = false;
std::mutex done_mutex;
std::condition_variable done_cv;

// Set once a frame could not be written: capture stops and the run ends
// with EXIT_FAILED after the program's own exit sequence.
std::atomic<bool> capture_failed{false};

// Stepped capture: the sound of the run, beside the frames.
WavRecorder* recording = nullptr;

void record_audio() {
    if (!recording) return;
    std::lock_guard lock(machine().device_mutex);
    recording->add_all(machine().audio);
}

// Ends the recording at the virtual time the run ended; a recording that
// cannot be written fails the run.
void finish_recording() {
    if (!recording) return;
    if (capture_failed) {
        // The run already failed with its message; the sound goes with it.
        recording->discard();
        recording = nullptr;
        return;
    }
    record_audio();
    std::string error;
    if (!recording->finish(machine().now(), error)) {
        std::fprintf(stderr, "%s: %s\n", active->title.c_str(), error.c_str());
        capture_failed = true;
    }
    recording = nullptr;
}

// A file of the capture cannot be written: the run ends (Escape is held)
// with this one message, and exit code 1 after the program's own exit.
void fail_capture(const std::string& error) {
    capture_failed = true;
    std::fprintf(stderr, "%s: %s\n", active->title.c_str(), error.c_str());
    machine().hold_escape();
}

void capture_frame(const DisplayFrame& frame) {
    record_audio();
    if (capture_failed) return;
    if (recording && recording->failed()) {
        // The disk filled (or a size limit was met) under the recording.
        recording->discard();
        fail_capture(recording->failure());
        recording = nullptr;
        return;
    }
    uint64_t n = machine().frames_presented() + 1;  // this frame's number, from 1
    if (active->frames && n > active->frames) return;
    if ((n - 1) % active->capture_every != 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(n));
    std::string path = active->capture_dir + "/" + name;
    std::string error;
    if (!write_png(path, frame, error)) fail_capture(error);
}

// Ctrl+C and SIGTERM act as the window's close: Escape is held until the
// program has left through its own exit sequence. A second one ends the
// process at once. The signals are blocked in every thread and taken here.
void watch_signals(sigset_t signals) {
    Machine& m = machine();
    for (int count = 0;; ++count) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0) return;
        if (count > 0) {
            std::fflush(stdout);
            std::_Exit(128 + sig);
        }
        // The keys of the PC are devices: the device lock is all that guards
        // them, in both clock modes (hold_escape() would also step a stepped
        // clock, which belongs to the program's thread).
        std::lock_guard lock(m.device_mutex);
        m.keyboard.hold(SCAN_ESCAPE, m.now());
    }
}

int final_code(int code) { return code == 0 && capture_failed ? cli::EXIT_FAILED : code; }

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// program_exit lands here, on the program's thread.
void on_program_exit(int code) {
    finish_recording();
    code = final_code(code);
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
            cli::print_error(options.title, "cannot create " + options.capture_dir + ": " + ec.message());
            finish(cli::EXIT_FAILED);
        }
    }
    // Before any thread exists, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG, which
    // the capture reports as it does a full disk, instead of the signal
    // ending the process with a temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // A write to a connection the other end has closed (the display server
    // that cut the window's connection, a reader of the output that went
    // away) then fails with EPIPE instead of the signal ending the process
    // without a word: the display's watcher closes the show as it does for
    // any other broken connection, and lost terminal output loses nothing
    // else.
    std::signal(SIGPIPE, SIG_IGN);
    boot(options.settings);
    Machine& m = machine();
    m.set_frame_limit(options.frames);
    if (!options.capture_dir.empty()) m.on_present = capture_frame;
    set_exit_handler(on_program_exit);
    std::thread(watch_signals, signals).detach();

    if (options.headless) {
        // The sound goes to DIR/audio.wav with the frames, or nowhere.
        static WavRecorder wav;
        std::string error;
        if (!options.capture_dir.empty() && wav.open(options.capture_dir + "/audio.wav", error)) {
            recording = &wav;
        } else {
            if (!error.empty()) {
                cli::print_error(options.title, error);
                finish(cli::EXIT_FAILED);
            }
            m.audio.set_discard(true);
        }
        program();
        finish_recording();
        finish(final_code(0));  // a program that returns ends as if it had exited with 0
    }

    WindowOptions w;
    w.scale = options.scale;
    w.fullscreen = options.fullscreen;
    w.title = options.title.c_str();
    w.leave = [] {
        machine().stop_thread();
        stop_audio();
        finish(exit_code);
    };
    if (!open_window(w)) finish(cli::EXIT_FAILED);  // open_window has said why
    threaded = true;
    m.set_display_consumer(true);
    start_audio(m, options.title, options.settings.sound.kind != SoundCardKind::None);
    m.start_thread();
    std::thread program_thread([program] {
        program();
        on_program_exit(0);
    });
    program_thread.detach();
    run_window(m, program_done);
    close_window();
    m.stop_thread();
    stop_audio();
    finish(exit_code);
}

int host_main(int argc, char** argv, const char* program_name, Program program) {
    Options options;
    options.title = program_name;
    int code = parse_options(argc, argv, program_name, options);
    if (code != cli::GO_ON) return code;
    run(options, program);
}

}  // namespace platform::host
