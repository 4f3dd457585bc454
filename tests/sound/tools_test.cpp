// The module tools as a user runs them: xm2mod, mod2xm, modplay --trace and
// --wav, on fixture files written into the build tree.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "authoring/xm.h"
#include "tests/sound/song_fixture.h"

namespace sound_test {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string out;
};

// Runs a tool of the build tree; stdout is captured, stderr goes to err_file.
ToolRun run(const std::string& tool, const std::string& args, const std::string& err_file = "/dev/null") {
    std::string command =
        std::string(INTRO_BINARY_DIR) + "/tools/" + tool + "/" + tool + " " + args + " 2>" + err_file;
    ToolRun r{-1, {}};
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(INTRO_BINARY_DIR) / "test_sound_tools" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(file(name), std::ios::binary)
            .write((const char*)bytes.data(), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

std::vector<std::vector<std::string>> lines_of(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string x;
        while (words >> x) w.push_back(x);
        out.push_back(w);
    }
    return out;
}

TEST_F(ToolsTest, TracePlaysTheSongOnceWithItsLoopsAndStopsBeforeARepeat) {
    // Orders 0, 1; pattern 1 loops its rows 1..2 once and then jumps back to
    // order 0, which has been played: the trace ends there.
    SongBuilder b(2, 4, 2);
    b.song.orders = {0, 1};
    uint32_t p = b.add_pattern(4);
    b.put(0, 0, {note(49, 1)});
    b.put(1, 1, {note(61, 1), cmd(SET_VOLUME, 32)}, p);
    b.put(1, 0, {cmd(PATTERN_LOOP, 0)}, p);
    b.put(2, 0, {cmd(PATTERN_LOOP, 1)}, p);
    b.put(3, 0, {cmd(POSITION_JUMP, 0)}, p);
    write("song.cmod", layout(b.song));
    ToolRun r = run("modplay", file("song.cmod") + " --trace", file("err.txt"));
    ASSERT_EQ(r.status, 0) << slurp(file("err.txt"));
    auto lines = lines_of(r.out);
    std::vector<std::string> rows;  // position.row of each row's first tick, channel 0
    for (const auto& w : lines) {
        ASSERT_EQ(w.size(), 8u) << "eight fields a line";
        if (w[2] == "0" && w[3] == "0") rows.push_back(w[0] + "." + w[1]);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"0.0", "0.1", "0.2", "0.3", "1.0", "1.1", "1.2", "1.1", "1.2",
                                              "1.3"}));
    EXPECT_EQ(lines.front(), (std::vector<std::string>{"0", "0", "0", "0", "09", "8363.00", "256", "128"}));
    EXPECT_NE(slurp(file("err.txt")).find("returns to a row already played"), std::string::npos);
    // Channel 1's note at half volume.
    bool found = false;
    for (const auto& w : lines)
        if (w[0] == "1" && w[1] == "1" && w[2] == "0" && w[3] == "1") {
            found = true;
            EXPECT_EQ(w[4], "09");
            EXPECT_EQ(w[5], "16726.00");
            EXPECT_EQ(w[6], "128");
            break;
        }
    EXPECT_TRUE(found);

    // --seconds cuts the song: in 0.2 s at 125 BPM the 50 Hz slot fires 9
    // times (its n-th call comes with the timer's tick 20n + 1).
    r = run("modplay", file("song.cmod") + " --trace --seconds=0.2", file("err.txt"));
    ASSERT_EQ(r.status, 0);
    size_t ticks = 0;
    for (const auto& w : lines_of(r.out)) ticks += w[3] == "0";
    EXPECT_EQ(ticks, 9u);
    EXPECT_NE(slurp(file("err.txt")).find("--seconds reached"), std::string::npos);
}

TEST_F(ToolsTest, ConvertersRoundTripAndRefuseWhatTheLayoutCannotHold) {
    Song song = rich_song();
    // A song with XM-shaped cells goes through both tools unchanged.
    for (auto& pat : song.patterns)
        for (auto& cell : pat.cells)
            if (!cell.empty()) cell = xm_cell_entries({49, 1, 0x20, 0, 0}, nullptr);
    std::vector<uint8_t> module = layout(song);
    write("a.cmod", module);
    ASSERT_EQ(run("mod2xm", file("a.cmod") + " " + file("a.xm")).status, 0);
    ASSERT_EQ(run("xm2mod", "-q " + file("a.xm") + " " + file("b.cmod")).status, 0);
    EXPECT_EQ(read("b.cmod"), module);

    // 33 channels: refused with a reason and exit code 1, no output written.
    std::vector<uint8_t> xm = read("a.xm");
    xm[68] = 33;
    write("wide.xm", xm);
    ToolRun r = run("xm2mod", file("wide.xm") + " " + file("wide.cmod"), file("err.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(slurp(file("err.txt")).find("33 channels"), std::string::npos) << slurp(file("err.txt"));
    EXPECT_FALSE(fs::exists(file("wide.cmod")));

    // A damaged module is refused by every tool that reads one, in one line
    // that names the file.
    module[0x08] = 40;
    write("bad.cmod", module);
    for (const char* tool : {"mod2xm", "modplay", "gusplay"}) {
        const std::string args = std::string(tool) == "modplay" ? file("bad.cmod") + " --trace"
                                                                : file("bad.cmod") + " " + file("bad.out");
        r = run(tool, args, file("err.txt"));
        EXPECT_EQ(r.status, 1) << tool;
        const std::string said = slurp(file("err.txt"));
        EXPECT_EQ(said.rfind(std::string(tool) + ": " + file("bad.cmod") + ": not a valid module: ", 0), 0u)
            << said;
        EXPECT_NE(said.find("40 channels"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_FALSE(fs::exists(file("bad.out"))) << tool;
    }

    // modplay reads an XM as the module it converts to: the same trace.
    ToolRun from_module = run("modplay", file("a.cmod") + " --trace");
    ToolRun from_xm = run("modplay", file("a.xm") + " --trace");
    ASSERT_EQ(from_module.status, 0);
    ASSERT_EQ(from_xm.status, 0);
    EXPECT_FALSE(from_module.out.empty());
    EXPECT_EQ(from_xm.out, from_module.out);
}

// On a full disk (every file capped at 0 bytes) the converters fail with one
// message each, and an output that existed before keeps its bytes.
TEST_F(ToolsTest, AFailedWriteLeavesTheOutputAsItWas) {
    std::vector<uint8_t> module = layout(rich_song());
    write("a.cmod", module);
    ASSERT_EQ(run("mod2xm", file("a.cmod") + " " + file("a.xm")).status, 0);
    write("old.xm", {'o', 'l', 'd'});
    write("old.cmod", {'o', 'l', 'd'});
    struct Case {
        const char* tool;
        std::string args, output;
    };
    for (const Case& c : {Case{"mod2xm", "-q " + file("a.cmod") + " " + file("old.xm"), "old.xm"},
                          Case{"xm2mod", "-q " + file("a.xm") + " " + file("old.cmod"), "old.cmod"}}) {
        std::string command = "ulimit -f 0; trap '' XFSZ; exec " + std::string(INTRO_BINARY_DIR) + "/tools/" +
                              c.tool + "/" + c.tool + " " + c.args + " 2>&1";
        std::FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        int status = pclose(p);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << c.tool;
        EXPECT_EQ(out, std::string(c.tool) + ": cannot write " + file(c.output) + ": File too large\n");
        EXPECT_EQ(read(c.output), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.tool;
    }
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

TEST_F(ToolsTest, WavRendersTheSongOnceThroughTheGusUnlessAnotherCardIsNamed) {
    // 8 rows of 2 ticks at 125 BPM: 16 ticks, 0.32 s, a note on row 0.
    SongBuilder b(1, 8, 2);
    b.put(0, 0, {note(49, 1)});
    write("song.cmod", layout(b.song));
    for (const char* card : {"", "sb16", "interwave", "sb1"}) {
        SCOPED_TRACE(*card ? card : "default");
        std::string args = file("song.cmod") + " --wav=" + file("out.wav");
        if (*card) args += std::string(" --sound=") + card;
        ToolRun r = run("modplay", args, file("err.txt"));
        ASSERT_EQ(r.status, 0) << slurp(file("err.txt"));
        std::string said = slurp(file("err.txt"));
        EXPECT_NE(said.find(std::string("on the ") + (*card ? card : "gus") + " card"), std::string::npos)
            << said;
        std::vector<uint8_t> wav = read("out.wav");
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(read_u16(&wav[22]), 2);
        EXPECT_EQ(read_u32(&wav[24]), 44'100u);
        // From the first tick heard to the end heard: the song's 0.32 s.
        const size_t frames = (wav.size() - 44) / 4;
        EXPECT_NEAR(double(frames), 0.32 * 44'100, 0.002 * 44'100);
        int peak = 0;
        for (size_t i = 0; i < frames; ++i)
            peak = std::max(peak, std::abs(int(int16_t(read_u16(&wav[44 + 4 * i])))));
        EXPECT_GT(peak, 1'000) << "the note sounds";
    }
}

}  // namespace
}  // namespace sound_test
