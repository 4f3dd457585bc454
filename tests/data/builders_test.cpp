// The builders are deterministic: built again, every blob has the same bytes
// as the one the program embeds. Also the frames and the logo.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/embedded.h"

namespace {

std::vector<uint8_t> read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool equal(const std::vector<uint8_t>& a, std::span<const uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

TEST(Builders, BuildingAgainGivesTheSameBytes) {
    namespace fs = std::filesystem;
    fs::path tools = fs::path(INTRO_BINARY_DIR) / "tools";
    fs::path src = fs::path(INTRO_SOURCE_DIR) / "data" / "paths";
    fs::path out = fs::temp_directory_path() / ("world_rebuild_" + std::to_string(::getpid()));
    fs::create_directories(out);
    auto run = [](const std::string& command) { return std::system((command + " > /dev/null").c_str()); };
    ASSERT_EQ(run((tools / "scenebuild/scenebuild").string() + " " + (out / "s0").string() + " " +
                  (out / "s1").string()),
              0);
    ASSERT_EQ(run((tools / "texgen/texgen").string() + " " + out.string() + " " + (out / "tex").string()), 0);
    ASSERT_EQ(run((tools / "pathbuild/pathbuild").string() + " " + (src / "camera.txt").string() + " " +
                  (out / "camera").string()),
              0);
    ASSERT_EQ(run((tools / "pathbuild/pathbuild").string() + " " + (src / "flare.txt").string() + " " +
                  (out / "flare").string()),
              0);
    ASSERT_EQ(run((tools / "animgen/animgen").string() + " " + (out / "anim").string()), 0);
    ASSERT_EQ(run((tools / "logogen/logogen").string() + " " + (out / "logo").string()), 0);
    EXPECT_TRUE(equal(read(out / "s0"), data::SCENE_0));
    EXPECT_TRUE(equal(read(out / "s1"), data::SCENE_1));
    EXPECT_TRUE(equal(read(out / "tex"), data::TEXTURE_IMAGES));
    EXPECT_TRUE(equal(read(out / "camera"), data::camera_path));
    EXPECT_TRUE(equal(read(out / "flare"), data::flare_path));
    EXPECT_TRUE(equal(read(out / "anim"), data::AnimFrames));
    EXPECT_TRUE(equal(read(out / "logo"), data::LOGO));
    fs::remove_all(out);
}

TEST(Builders, FramesAndLogo) {
    ASSERT_EQ(data::AnimFrames.size(), 16u * 64 * 32 + 65);
    // The 65 bytes behind the frames repeat the first frame's first row and a byte.
    EXPECT_TRUE(std::equal(data::AnimFrames.begin(), data::AnimFrames.begin() + 65,
                           data::AnimFrames.begin() + 16 * 2048));
    // Consecutive frames differ: the screens move.
    for (int f = 0; f + 1 < 16; ++f) {
        EXPECT_FALSE(std::equal(data::AnimFrames.begin() + f * 2048,
                                data::AnimFrames.begin() + (f + 1) * 2048,
                                data::AnimFrames.begin() + (f + 1) * 2048))
            << "frame " << f;
    }
    ASSERT_EQ(data::LOGO.size(), 320u * 14);
    int lit = 0, full = 0;
    for (uint8_t v : data::LOGO) {
        lit += v > 0;
        full += v == 255;
    }
    EXPECT_GT(full, 200);  // solid strokes
    EXPECT_LT(lit, 320 * 14 / 2);
    // Rows 0 and 13 hold no more than the strokes' soft edges: the letters
    // sit inside the strip.
    for (int x = 0; x < 320; ++x) {
        EXPECT_LE(data::LOGO[x], 64);
        EXPECT_LE(data::LOGO[13 * 320 + x], 64);
    }
}

}  // namespace
