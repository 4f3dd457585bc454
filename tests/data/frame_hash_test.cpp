// The pictures of the whole camera loop, as the viewer's coverage mode
// renders them with the intro's own start-up and logic step, pinned by one hash: a faster
// renderer must draw every pixel of every frame exactly as before.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* LOOP_HASH = "frame hash: 0630722df4a5e005 over 11250 frames";

TEST(FrameHash, EveryFrameOfTheLoopIsDrawnAsBefore) {
    std::string command = std::string(INTRO_BINARY_DIR) + "/sceneview --hash 2>&1";
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find(LOOP_HASH), std::string::npos) << out;
}

}  // namespace
