// The whole show over three passes of its song, headless and stepped, in a
// child process, once with each sound path: the extended pool's use comes
// back to the same mark at every frame, the song's rows come in the same
// order and at the same times in every pass, every presented frame lies on
// its own retrace and the card's samples keep pace with virtual time, and
// the resident memory stays flat once the first pass has warmed everything.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "intro/anim_texture.h"
#include "intro/intro_main.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/machine/vga.h"
#include "platform/memory.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/sound_start.h"
#include "sound/timer.h"

#include "show_run.h"

namespace {

// One presented frame.
struct Note {
    uint64_t time_ns;
    uint64_t samples;    // frames the card has put out since power-on
    double sample_rate;  // of the frames it puts out now
    uint32_t high_free, low_free;
    uint32_t rss_kib;  // 0 where not sampled
    bool in_show;      // the 3D part
};

// A row the replay reached.
struct RowChange {
    uint64_t time_ns;
    uint32_t position, row;
};

constexpr size_t MAX_NOTES = 40'000;
constexpr size_t MAX_ROWS = 8'000;
constexpr int RSS_EVERY = 70;  // frames between two looks at the resident size

namespace child {

// Taken and touched before the run, so that the records themselves do not
// grow the resident memory they watch.
std::vector<Note> notes;
std::vector<RowChange> rows;
size_t note_count = 0, row_count = 0;
bool in_show = false;
std::string out_path;

uint32_t rss_kib() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return uint32_t(resident * uint64_t(sysconf(_SC_PAGESIZE)) / 1024);
}

void on_present(const platform::DisplayFrame& f) {
    if (note_count == notes.size()) return;
    platform::Machine& m = platform::machine();
    Note& n = notes[note_count];
    n.time_ns = f.time_ns;
    {
        std::lock_guard lock(m.device_mutex);
        n.samples = m.audio.frames_pushed();
        n.sample_rate = m.audio.rate();
    }
    n.high_free = platform::high_free();
    n.low_free = platform::low_free();
    n.rss_kib = note_count % RSS_EVERY == 0 ? rss_kib() : 0;
    // The 3D part builds the animated texture's frames from its first frame
    // on; the opening never does.
    in_show = in_show || intro::anim_built_frame != intro::ANIM_FIRST_BUILT_FRAME;
    n.in_show = in_show;
    ++note_count;
}

void after_tick() {
    const sound::PlayerState* p = sound::player();
    if (!p || row_count == rows.size()) return;
    const uint32_t position = p->song_position.load(), row = p->song_row.load();
    if (row_count > 0 && rows[row_count - 1].position == position && rows[row_count - 1].row == row) return;
    rows[row_count++] = {platform::machine().now(), position, row};
}

void on_exit(int) {
    std::ofstream out(out_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&note_count), sizeof note_count);
    out.write(reinterpret_cast<const char*>(&row_count), sizeof row_count);
    out.write(reinterpret_cast<const char*>(notes.data()), std::streamsize(note_count * sizeof(Note)));
    out.write(reinterpret_cast<const char*>(rows.data()), std::streamsize(row_count * sizeof(RowChange)));
    out.close();
    std::_Exit(out ? 0 : 3);
}

}  // namespace child

struct Soak {
    std::vector<Note> notes;
    std::vector<RowChange> rows;
    int status = -1;
};

Soak run_soak(const std::string& card, double seconds) {
    namespace fs = std::filesystem;
    const fs::path path =
        fs::temp_directory_path() / ("soak_" + std::to_string(getpid()) + "_" + card + ".bin");
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(90);
        std::vector<std::string> args = {"intro", "--headless", "--keys=space@0", "--sound=" + card,
                                         "--seconds=" + std::to_string(seconds)};
        platform::host::Options options = show_test::child_options(args);
        child::notes.assign(MAX_NOTES, Note{});
        child::rows.assign(MAX_ROWS, RowChange{});
        child::out_path = path.string();
        show_test::reset_program_state();
        platform::boot(options.settings);
        // As a headless run without capture: the card's frames are counted
        // and dropped.
        platform::machine().audio.set_discard(true);
        platform::machine().set_frame_limit(options.frames);
        platform::machine().on_present = child::on_present;
        platform::set_exit_handler(child::on_exit);
        sound::replay_set_observer(nullptr, child::after_tick);
        intro::intro_main();
    }
    Soak s;
    waitpid(pid, &s.status, 0);
    std::ifstream in(path, std::ios::binary);
    size_t notes = 0, rows = 0;
    in.read(reinterpret_cast<char*>(&notes), sizeof notes);
    in.read(reinterpret_cast<char*>(&rows), sizeof rows);
    s.notes.resize(notes);
    s.rows.resize(rows);
    in.read(reinterpret_cast<char*>(s.notes.data()), std::streamsize(notes * sizeof(Note)));
    in.read(reinterpret_cast<char*>(s.rows.data()), std::streamsize(rows * sizeof(RowChange)));
    fs::remove(path);
    return s;
}

uint64_t retrace_start(uint64_t k) {
    return k * platform::Vga::FRAME_NS_NUMERATOR / platform::Vga::FRAMES_PER_SECOND;
}

// The song's passes: each begins where the replay comes back to order 0,
// row 0 (the first where it starts).
std::vector<size_t> pass_starts(const std::vector<RowChange>& rows) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].position == 0 && rows[i].row == 0) starts.push_back(i);
    }
    return starts;
}

class SoakRun : public ::testing::TestWithParam<const char*> {};

TEST_P(SoakRun, ThreePassesOfTheSongStayInStep) {
#ifdef INTRO_ASAN
    // About a minute a card under AddressSanitizer, whose quarantine also
    // keeps freed memory resident: run on request only, without the look at
    // the resident size.
    if (!std::getenv("INTRO_SOAK")) GTEST_SKIP() << "set INTRO_SOAK=1 to run the soak in this build";
    constexpr bool LOOK_AT_RSS = false;
#else
    constexpr bool LOOK_AT_RSS = true;
#endif
    // Three passes of the 161 s song and the start of a fourth.
    const Soak s = run_soak(GetParam(), 490);
    ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << "status " << s.status;
    ASSERT_GT(s.notes.size(), 490u * 70 - 70);
    ASSERT_LT(s.notes.size(), MAX_NOTES) << "every frame noted";

    // Every frame on its own retrace, one after another: the count of
    // frames is the virtual time in frames.
    uint64_t k0 = s.notes[0].time_ns * platform::Vga::FRAMES_PER_SECOND / platform::Vga::FRAME_NS_NUMERATOR;
    while (retrace_start(k0 + 1) <= s.notes[0].time_ns) ++k0;
    ASSERT_EQ(s.notes[0].time_ns, retrace_start(k0));
    for (size_t i = 0; i < s.notes.size(); ++i) {
        ASSERT_EQ(s.notes[i].time_ns, retrace_start(k0 + i)) << "frame " << i + 1;
    }

    // The pool: one mark through the opening, one through the 3D part.
    size_t show = 0;
    while (show < s.notes.size() && !s.notes[show].in_show) ++show;
    ASSERT_GT(show, 1000u);
    ASSERT_LT(show, 1200u) << "the 3D part starts after the opening's 15.4 s";
    for (size_t i = 0; i < s.notes.size(); ++i) {
        const Note& base = i < show ? s.notes[0] : s.notes[show];
        ASSERT_EQ(s.notes[i].in_show, i >= show) << "frame " << i + 1;
        ASSERT_EQ(s.notes[i].high_free, base.high_free) << "frame " << i + 1;
        ASSERT_EQ(s.notes[i].low_free, base.low_free) << "frame " << i + 1;
    }

    // The card's output keeps pace with virtual time at its rate (within a
    // frame of the card's output, and what one step of its model holds).
    const Note& first = s.notes[show];
    ASSERT_GT(first.sample_rate, 8'000.0);
    for (size_t i = show; i < s.notes.size(); ++i) {
        const Note& n = s.notes[i];
        ASSERT_EQ(n.sample_rate, first.sample_rate) << "frame " << i + 1;
        const double expected = double(n.time_ns - first.time_ns) * first.sample_rate / 1e9;
        ASSERT_NEAR(double(n.samples - first.samples), expected, 2.0 + first.sample_rate / 1000)
            << "frame " << i + 1;
    }

    // The song: three whole passes with the same rows in the same order, each
    // row at the same time after its pass began: within a timer tick on the
    // GUS, whose ticks come from the timer; within a period of the mixer's
    // 140 Hz callback on the Sound Blaster, which runs a tick once its
    // output is mixed.
    const double jitter_ns = (std::string(GetParam()) == "gus" ? 0.0 : 1e9 / 140) + 1.1e6;
    const std::vector<size_t> starts = pass_starts(s.rows);
    ASSERT_GE(starts.size(), 4u) << "three whole passes";
    const size_t length = starts[1] - starts[0];
    EXPECT_GT(length, 20u * 64) << "the orders' rows";
    const uint64_t pass_ns = s.rows[starts[1]].time_ns - s.rows[starts[0]].time_ns;
    for (size_t p = 1; p < 3; ++p) {
        SCOPED_TRACE("pass " + std::to_string(p + 1));
        ASSERT_EQ(starts[p + 1] - starts[p], length);
        for (size_t i = 0; i < length; ++i) {
            const RowChange &a = s.rows[starts[0] + i], &b = s.rows[starts[p] + i];
            ASSERT_EQ(a.position, b.position) << "row change " << i;
            ASSERT_EQ(a.row, b.row) << "row change " << i;
            const int64_t drift = int64_t(b.time_ns - s.rows[starts[p]].time_ns) -
                                  int64_t(a.time_ns - s.rows[starts[0]].time_ns);
            ASSERT_LE(double(std::abs(drift)), jitter_ns) << "row change " << i;
        }
        EXPECT_NEAR(double(s.rows[starts[p + 1]].time_ns - s.rows[starts[p]].time_ns), double(pass_ns),
                    jitter_ns);
    }

    // The resident memory once the first pass is over: flat to the end.
    uint32_t after_first = 0, last = 0, peak = 0;
    const uint64_t first_pass_end = s.rows[starts[1]].time_ns;
    for (const Note& n : s.notes) {
        if (n.rss_kib == 0) continue;
        if (n.time_ns >= first_pass_end && after_first == 0) after_first = n.rss_kib;
        if (after_first) peak = std::max(peak, n.rss_kib);
        last = n.rss_kib;
    }
    ASSERT_GT(after_first, 0u);
    if (LOOK_AT_RSS) {
        EXPECT_LE(peak, after_first + 256)
            << "KiB resident after the first pass " << after_first << ", at most " << peak;
    }
    std::printf(
        "soak %s: %zu frames, song pass %.3f s, %zu row changes a pass, resident %u KiB after the first "
        "pass, %u KiB at the end, pool free %u / %u KiB in the 3D part\n",
        GetParam(), s.notes.size(), double(pass_ns) / 1e9, length, after_first, last, first.high_free / 1024,
        first.low_free / 1024);
}

INSTANTIATE_TEST_SUITE_P(Cards, SoakRun, ::testing::Values("gus", "sb16"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
