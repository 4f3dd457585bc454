// The scene viewer on the embedded world: without --scene it loads the
// intro's blocks and renders them from the start of the camera path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Outcome {
    int code = -1;
    std::string out;
};

Outcome run(const std::string& arguments) {
    std::string command = std::string(INTRO_BINARY_DIR) + "/sceneview " + arguments + " 2>&1";
    Outcome r;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) r.out += buffer;
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The number after `label` on the frame's statistics line.
int frame_stat(const std::string& text, const std::string& label) {
    size_t line = text.find("visible objects");
    size_t at = line == std::string::npos ? line : text.find(label, line);
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
}

TEST(Viewer, RendersTheEmbeddedWorldWithoutAScene) {
    namespace fs = std::filesystem;
    fs::path png = fs::temp_directory_path() / ("world_view_" + std::to_string(::getpid()) + ".png");
    Outcome r = run("--stats --out=" + png.string());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("objects 61 textures 9 vertices 1807 faces 1557 lines 0"), std::string::npos)
        << r.out;
    // The resting camera looks at the monitor wall: the room and the screens.
    EXPECT_GE(frame_stat(r.out, " faces "), 40) << r.out;
    EXPECT_GT(fs::file_size(png), 1000u);
    fs::remove(png);

    // A camera of one's own in the rotunda sees the core and its swarm.
    r = run("--stats --eye=260,720,560 --target=260,1040,700 --up=0,0,-1 --zoom=120 --out=" + png.string());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_GT(frame_stat(r.out, " flares "), 0) << r.out;
    fs::remove(png);
}

}  // namespace
