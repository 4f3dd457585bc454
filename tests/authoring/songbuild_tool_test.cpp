// songbuild as a user runs it: the module and preview it writes, and the
// messages and exit codes of bad input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sound/module.h"

namespace {

namespace fs = std::filesystem;

// `status` is the tool's exit code, or -1 when it could not be started or did not end by itself,
// for instance because of a signal. No expected code is -1, so either fails the test.
struct ToolRun {
    int status;
    std::string out, err;
};

class SongbuildTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a directory named after itself, so two tests running at once do not
        // overwrite each other's song.txt or err. Nothing empties it, and files of an earlier run
        // may still be there.
        dir = fs::path(INTRO_BINARY_DIR) / "test_songbuild" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
        write("song.txt",
              "song\n  channels 2\n  orders 0\n"
              "instrument 1 beep\n  sample wave shape=sine period=32\n"
              "track t 16\n  0 C-4 beep\n  8 ===\npattern 0 16\n  0 t\n");
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the tool is started.
    void write(const std::string& name, const std::string& text) const { std::ofstream(file(name)) << text; }
    std::string slurp(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // popen gives back only standard output, so the shell sends standard error to the file `err`,
    // which is read after the tool has ended. `args` is one string that the shell splits into
    // arguments.
    ToolRun run(const std::string& args) const {
        std::string command =
            std::string(INTRO_BINARY_DIR) + "/tools/songbuild/songbuild " + args + " 2>" + file("err");
        ToolRun r{-1, {}, {}};
        std::FILE* p = popen(command.c_str(), "r");
        if (!p) return r;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
        // pclose waits for the tool to end, so it must come before `err` is read.
        int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = slurp("err");
        return r;
    }
    fs::path dir;
};

TEST_F(SongbuildTool, WritesTheModuleAndAPreview) {
    ToolRun r =
        run("--output " + file("song.cmod") + " --wav " + file("song.wav") + " --levels " + file("song.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string module = slurp("song.cmod");
    sound::ModuleCheck check;
    EXPECT_TRUE(sound::module_check(reinterpret_cast<const uint8_t*>(module.data()), module.size(), check))
        << check.message;
    EXPECT_NE(r.out.find("1 orders, 1 patterns, 2 channels, 1 instruments, 1 samples"), std::string::npos)
        << r.out;
    // The song sets neither speed nor tempo, so this relies on the defaults: 16 rows of 6 ticks at
    // 50 Hz are 96 / 50 = 1.92 s.
    EXPECT_NE(r.out.find("1.92 s, s16 form, 0 clipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("all"), std::string::npos) << r.out;  // the levels table's last line
    std::string wav = slurp("song.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // A header of 44 bytes, then 16 x 6 x 882 = 84,672 frames of 4 bytes, two 16-bit channels
    // each: 338,732 bytes in all.
    EXPECT_EQ(wav.size(), 44u + 4u * 16 * 6 * 882);
    EXPECT_EQ(run("-q --output " + file("quiet.cmod") + " " + file("song.txt")).out, "");
}

TEST_F(SongbuildTool, BadInputEndsWithAMessageAndExitCode) {
    write("bad.txt", "song\n  channels 40\n");
    write("empty.txt", "");
    // A module left by an earlier run would make the last check of this test fail.
    fs::remove(file("x.cmod"));
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    // Exit code 1 goes with files that cannot be read, compiled or written, and 2 with a wrong
    // command line.
    const std::vector<Case> cases = {
        {"--output " + file("x.cmod") + " " + file("missing.txt"), 1, "cannot open"},
        {"--output " + file("x.cmod") + " " + file("bad.txt"), 1, "bad.txt:2: channels 40 is outside 1..32"},
        {"--output " + file("x.cmod") + " " + file("empty.txt"), 1, "empty.txt:1: the song has no orders"},
        {"--output " + file("x.cmod") + " --wav " + file("x.wav") + " --only 3,x " + file("song.txt"), 2,
         "--only: \"x\" is not a channel"},
        {"--output " + file("no/such/dir/x.cmod") + " " + file("song.txt"), 1, "cannot write"},
        {"--output " + file("x.cmod") + " --form s12 " + file("song.txt"), 2, "--form"},
        {file("song.txt"), 2, "--output is required"},
        {"--output " + file("x.cmod") + " --levels " + file("song.txt"), 2, "--levels only goes with --wav"},
        {"--output " + file("x.cmod") + " --only 0 " + file("song.txt"), 2, "--only only goes with --wav"},
    };
    for (const Case& k : cases) {
        ToolRun r = run(k.args);
        EXPECT_EQ(r.status, k.status) << k.args << "\n" << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.args << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(file("x.cmod"))) << "a refused run writes no module";
}

}  // namespace
