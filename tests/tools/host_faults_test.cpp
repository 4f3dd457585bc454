// The intro against a host that lets it down, each as a user would meet it:
// no display, no audio device, its window closed, destroyed or its display
// connection killed in the banner's pause, the opening and the 3D part. The
// window cases run under a private Xvfb and are skipped without one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/run_program.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* CLOSING = "back to the prompt.";

fs::path scratch(const std::string& name) {
    fs::path dir = fs::path(INTRO_BINARY_DIR) / "test_tools" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

size_t lines_of(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// An X server of the test's own on a free display.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it listens.
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c[16];
            ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0) break;
            number.append(c, size_t(n));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos) display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// What the intro needs to run in a window on that server: SDL on X11 with its
// software renderer, and an audio driver that plays nowhere.
std::vector<std::string> window_env(const Xvfb& x, const std::string& audio = "dummy") {
    return {"DISPLAY=" + x.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=software",
            "SDL_AUDIODRIVER=" + audio};
}

// The test's own connection to the server, quiet about errors (a window may
// go away while it looks at it).
class XClient {
public:
    explicit XClient(const std::string& display) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        d_ = XOpenDisplay(display.c_str());
    }
    ~XClient() {
        if (d_) XCloseDisplay(d_);
    }
    Display* get() const { return d_; }

    // The top-level window named `name`, waiting up to `timeout` for it.
    Window find(const std::string& name, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Window w = find_in(DefaultRootWindow(d_), name)) return w;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

private:
    Window find_in(Window parent, const std::string& name) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d_, parent, &root, &up, &children, &count)) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* title = nullptr;
            if (XFetchName(d_, children[i], &title) && title) {
                if (name == title) found = children[i];
                XFree(title);
            }
            if (!found) found = find_in(children[i], name);
        }
        if (children) XFree(children);
        return found;
    }

    Display* d_ = nullptr;
};

enum class Close { Button, Destroy, Kill };

// What a window manager's close button sends: WM_DELETE_WINDOW.
void close_window(XClient& x, Window w, Close how) {
    Display* d = x.get();
    switch (how) {
    case Close::Button: {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        break;
    }
    case Close::Destroy: XDestroyWindow(d, w); break;  // as xdotool's windowclose does
    case Close::Kill: XKillClient(d, w); break;        // the program's connection cut
    }
    XSync(d, False);
}

// The highest frame number captured in `dir` (0: none).
int last_frame(const fs::path& dir) {
    int last = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("frame_", 0) == 0) last = std::max(last, std::stoi(name.substr(6, 6)));
    }
    return last;
}

enum class Part { Pause, Opening, Show };

struct WindowCase {
    Part part;
    Close how;
};

std::string name_of(const WindowCase& c) {
    const char* part[] = {"Pause", "Opening", "Show"};
    const char* how[] = {"CloseButton", "Destroyed", "ConnectionKilled"};
    return std::string(how[int(c.how)]) + "In" + part[int(c.part)];
}
std::string case_name(const ::testing::TestParamInfo<WindowCase>& info) { return name_of(info.param); }
void PrintTo(const WindowCase& c, std::ostream* os) { *os << name_of(c); }

class WindowGoes : public ::testing::TestWithParam<WindowCase> {};

// The window closed in the banner's pause, in the opening or in the 3D part:
// the program leaves through its own exit sequence (its closing screen on
// the terminal, exit code 0) within a few seconds, whatever took the window.
TEST_P(WindowGoes, TheProgramLeavesThroughItsExit) {
    const WindowCase c = GetParam();
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    XClient client(x.display());
    ASSERT_NE(client.get(), nullptr);
    const fs::path dir = scratch("window_" + name_of(c));
    // One captured frame in 35 tells how far the show got.
    std::vector<std::string> args = {program_path("intro"), "--capture=" + dir.string(),
                                     "--capture-every=35"};
    if (c.part != Part::Pause) args.push_back("--keys=space@0");
    Launch l = start(args, -1, window_env(x));
    ASSERT_TRUE(wait_for_output(l, "a real-time intro", 30s)) << "the banner";
    const Window w = client.find("intro", 10s);
    ASSERT_NE(w, 0u) << "the window";
    // The pause lasts 2 s of virtual time, which runs behind the host's when
    // the host is slow; the opening 15.4 s from its start: the frames
    // captured tell where the show is (frame 71 is a second into the
    // opening, frame 1121 16 s).
    if (c.part == Part::Pause) {
        std::this_thread::sleep_for(800ms);
    } else {
        const int frame = c.part == Part::Opening ? 71 : 1121;
        auto deadline = std::chrono::steady_clock::now() + 90s;
        while (last_frame(dir) < frame && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_GE(last_frame(dir), frame) << "the show did not get there";
    }
    close_window(client, w, c.how);
    const auto closed = std::chrono::steady_clock::now();
    Outcome r = finish(l, 20s);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(CLOSING), std::string::npos) << "the program's own exit sequence ran";
    EXPECT_LT(took, 5.0) << "seconds from the close to the end";
    EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
    const int frames = last_frame(dir);
    switch (c.part) {
    case Part::Pause: EXPECT_LE(frames, 1) << "closed before the opening began"; break;
    case Part::Opening:
        EXPECT_GT(frames, 1);
        EXPECT_LT(frames, 1070) << "closed before the 3D part began";
        break;
    case Part::Show: EXPECT_GT(frames, 1080) << "closed in the 3D part"; break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, WindowGoes,
    ::testing::Values(WindowCase{Part::Pause, Close::Button}, WindowCase{Part::Opening, Close::Button},
                      WindowCase{Part::Show, Close::Button}, WindowCase{Part::Pause, Close::Destroy},
                      WindowCase{Part::Opening, Close::Destroy}, WindowCase{Part::Show, Close::Destroy},
                      WindowCase{Part::Opening, Close::Kill}),
    case_name);

// Without a display the program says in one line, and nothing else says
// anything, that it cannot open a window and how to run without one, and
// starts nothing.
TEST(HostFaults, NoDisplaySaysToRunHeadless) {
    Launch l = start({program_path("intro"), "--frames=5"}, -1,
                     {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"});
    Outcome r = finish(l, 30s);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "") << "the program never started";
    EXPECT_EQ(r.err, "intro: cannot open a window (no display found); --headless runs without one.\n");
}

// Nobody reads the standard output any more (a pipe into a reader that
// has ended): the show runs to its end all the same, with exit code 0.
TEST(HostFaults, AClosedStandardOutputEndsNothing) {
    Launch l = start({program_path("intro"), "--headless", "--frames=5", "--keys=space@0"});
    close(l.out_fd);
    l.out_fd = -1;
    Outcome r = finish(l, 60s);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// An audio driver that does not work: one line says so, and the show runs
// on in its window, silent, to its own end. Without a sound card there is
// nothing to say.
TEST(HostFaults, NoAudioDeviceIsSaidOnceAndTheShowRunsOn) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    struct Case {
        const char* sound;
        bool said;
    } cases[] = {{"gus", true}, {"sb16", true}, {"none", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        Launch l = start(
            {program_path("intro"), "--frames=140", "--keys=space@0", std::string("--sound=") + c.sound}, -1,
            window_env(x, "no_such_driver"));
        Outcome r = finish(l, 60s);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(CLOSING), std::string::npos);
        if (c.said) {
            EXPECT_EQ(r.err.rfind("intro: no audio device (", 0), 0u) << r.err;
            EXPECT_EQ(lines_of(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find("); sound is off\n"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// Through ALSA, which reports every failed step of its configuration on
// its own: on a host without a sound card the program's one line is all
// that is said; where a card plays, nothing is said.
TEST(HostFaults, AlsaWithoutACardSaysOnlyTheProgramsLine) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Launch l = start({program_path("intro"), "--frames=5", "--keys=space@0"}, -1, window_env(x, "alsa"));
    Outcome r = finish(l, 60s);
    EXPECT_EQ(r.code, 0) << r.err;
    if (!r.err.empty()) {
        EXPECT_EQ(r.err.rfind("intro: no audio device (", 0), 0u) << r.err;
        EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    }
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// The files a capture left, by name.
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whole frames only, numbered from 1 with none missing, and nothing else.
void expect_whole_frames_only(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "frame_%06zu.png", i + 1);
        EXPECT_EQ(names[i], expected);
    }
}

// A file-size limit that the frames stay under and the recording passes
// after about two seconds, given as the test harness gives it and as a
// shell's ulimit gives it (SIGXFSZ then at its default, which would end the
// process): one message, the run ended there through the program's exit,
// code 1, the frames written so far whole and no audio.wav.
TEST(HostFaults, ARecordingThatMeetsAFileSizeLimitEndsTheCapture) {
    struct Case {
        const char* what;
        bool shell;
    } cases[] = {{"RLIMIT_FSIZE, SIGXFSZ ignored", false}, {"ulimit -f in a shell", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = scratch(std::string("wav_limit_") + (c.shell ? "shell" : "rlimit"));
        const std::string intro = program_path("intro"), capture = "--capture=" + dir.string();
        Outcome r = c.shell
                        ? run({"/bin/sh", "-c",
                               "ulimit -f 400 && exec \"$0\" --headless --seconds=30 "
                               "--keys=space@0 \"$1\"",
                               intro, capture})
                        : run({intro, "--headless", "--seconds=30", "--keys=space@0", capture}, 400 * 1024);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.err, "intro: cannot write " + dir.string() + "/audio.wav: File too large\n");
        EXPECT_NE(r.out.find(CLOSING), std::string::npos) << "the program's own exit sequence ran";
        const std::vector<std::string> names = files_in(dir);
        EXPECT_GT(names.size(), 50u) << "frames before the recording met the limit";
        EXPECT_LT(names.size(), 400u) << "the run ended when it did";
        expect_whole_frames_only(names);
    }
}

// A disk that fills during a capture: a small tmpfs in a mount namespace of
// the test's own (skipped where one cannot be had). Whichever file meets
// the full disk first, the run ends with its one message and code 1, and
// no partial file stays under a name of the capture.
TEST(HostFaults, ADiskThatFillsDuringACaptureEndsItWithNoPartialFile) {
    const fs::path dir = scratch("full_disk");
    constexpr int NO_MOUNT = 99;
    Outcome r = run({"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                     "mount -t tmpfs -o size=600k tmpfs \"$1\" || exit 99; "
                     "\"$0\" --headless --seconds=30 --keys=space@0 --capture=\"$1\"; code=$?; "
                     "echo ---; ls -1 \"$1\"; exit $code",
                     program_path("intro"), dir.string()});
    if (r.code == NO_MOUNT || r.code == 127 || r.code == -1 || r.err.find("unshare:") != std::string::npos) {
        GTEST_SKIP() << "no mount namespace here: " << r.err;
    }
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("intro: cannot write " + dir.string() + "/", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(": No space left on device\n"), std::string::npos) << r.err;
    const size_t mark = r.out.find("---\n");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_NE(r.out.substr(0, mark).find(CLOSING), std::string::npos)
        << "the program's own exit sequence ran";
    std::vector<std::string> names;
    std::string list = r.out.substr(mark + 4), name;
    for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
        names.push_back(list.substr(at, end - at));
    }
    EXPECT_GT(names.size(), 10u);
    expect_whole_frames_only(names);
}

}  // namespace
}  // namespace tools_test
