// The whole program, headless: start, scripted keys, exit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Outcome {
    int code;
    std::string out;
};

// Runs the program through the shell with stderr merged into stdout. The output is read to its end
// before pclose, so a long output cannot block the child on a full pipe.
Outcome launch(const std::string& args) {
    std::string cmd = std::string(INTRO_BINARY_DIR) + "/intro " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    Outcome r{-1, ""};
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int status = pclose(p);
    // A run ended by a signal has no exit status and is reported as −1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(EndToEnd, EscapeEndsTheRunWithTheClosingScreen) {
    Outcome r = launch("--headless --keys=escape@3");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("a real-time intro"), std::string::npos);    // the banner
    EXPECT_NE(r.out.find("back to the prompt."), std::string::npos);  // the closing screen
    // If the pattern were missing, find would return npos, the largest value, and the comparison
    // would fail too.
    EXPECT_LT(r.out.find("░▒▓"), r.out.find("back to the prompt."));  // code page 437 as UTF-8
}

TEST(EndToEnd, CaptureWritesOnePngPerPresentedFrame) {
    // The process id keeps test processes running at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("e2e_capture_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    Outcome r = launch("--headless --frames=5 --capture=" + dir.string());
    EXPECT_EQ(r.code, 0) << r.out;
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) files += e.path().extension() == ".png";
    EXPECT_EQ(files, 5);
    EXPECT_TRUE(std::filesystem::exists(dir / "frame_000005.png"));
    std::filesystem::remove_all(dir);
}

TEST(EndToEnd, TooLittleMemoryEndsWithAMessage) {
    // The scripted Escape is there to end the run should the memory check let it start.
    Outcome r = launch("--headless --high-memory=256 --keys=escape@3");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("not enough memory"), std::string::npos) << r.out;
}

TEST(EndToEnd, BadOptionsExitWithCode2) {
    for (const char* args :
         {"--frames=0", "--bogus", "--vbe-modes=320x240x12", "--keys=nokey@1", "--sound=adlib"}) {
        Outcome r = launch(args);
        EXPECT_EQ(r.code, 2) << args << "\n" << r.out;
    }
    EXPECT_EQ(launch("--help").code, 0);
}

}  // namespace
