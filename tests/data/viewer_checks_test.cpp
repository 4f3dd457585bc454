// The scene viewer's checks: scene files load through the virtual PC's DOS
// as the intro's would, and options that cannot work are refused with a
// message instead of a black picture or an uncaught exception.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    // Stays -1 when the viewer could not be started or did not exit normally, so it matches none
    // of the codes the tests expect.
    int code = -1;
    std::string out;
};

// Runs sceneview in `folder` with `arguments`; stdout and stderr together.
Outcome run_in(const fs::path& folder, const std::string& arguments) {
    // The viewer starts inside `folder`, so relative paths work and messages that repeat them come
    // out the same in every run. If the cd fails, "&&" keeps the viewer from running elsewhere.
    std::string command = "cd '" + folder.string() + "' && " + std::string(INTRO_BINARY_DIR) + "/sceneview " +
                          arguments + " 2>&1";
    Outcome r;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) r.out += buffer;
    // Called only after the output is read to its end; closing the pipe earlier could break off a
    // viewer that is still writing.
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<char> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file is closed on return, so a viewer started next sees all of its bytes.
void write_all(const fs::path& p, const std::vector<char>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A fresh folder holding the viewer's fixture world in fx/.
class ViewerChecks : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/viewer_checks_XXXXXX";
        folder = mkdtemp(pattern);
        Outcome r = run_in(folder, "--make-fixture=fx");
        // A fatal failure here skips the test body, while TearDown still removes the folder.
        ASSERT_EQ(r.code, 0) << r.out;
        scene = read_all(folder / "fx" / "FIXTURE.SCN");
        // Also makes it valid to cut three bytes off the end.
        ASSERT_GT(scene.size(), 100u);
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a failed cleanup cannot fail a test.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    // The intact FIXTURE.SCN, from which the tests make their damaged copies.
    std::vector<char> scene;
};

TEST_F(ViewerChecks, SceneFilesAreCheckedAsTheIntrosFilesAre) {
    std::vector<char> garbage = scene;
    // Appended behind a complete scene, so the first unexpected byte is at the old size, counted
    // from 0.
    for (char c : std::string("GARBAGE!")) garbage.push_back(c);
    write_all(folder / "fx" / "GARBAGE.SCN", garbage);
    // The loss falls in the last of the 11 objects, number 10.
    std::vector<char> cut(scene.begin(), scene.end() - 3);
    write_all(folder / "fx" / "CUT.SCN", cut);
    fs::create_directories(folder / "elsewhere");
    // The scene itself is intact, so only its place outside the data folder can be the reason for
    // refusing it.
    write_all(folder / "elsewhere" / "AWAY.SCN", scene);
    const std::string size = std::to_string(scene.size());
    const struct {
        std::string arguments;
        // 1 for a scene that cannot be loaded, 2 for options that cannot work. In the last case
        // the line of sight runs along z, as does the up vector 0,0,-3, so no sideways direction
        // follows from them.
        int code;
        std::string message;
    } cases[] = {
        {"--scene=fx/GARBAGE.SCN", 1,
         "sceneview: --scene fx/GARBAGE.SCN: cannot load scene data\\GARBAGE.SCN: unexpected bytes at byte " +
             size + ", after object 10 ends (data\\ is the folder fx)"},
        // Offsets count the file's bytes, not the terminator behind them.
        {"--scene=fx/CUT.SCN", 1,
         "cannot load scene data\\CUT.SCN: object 10: the data ends at byte " + std::to_string(cut.size()) +
             ", inside"},
        {"--scene=fx", 1, "sceneview: --scene fx: a folder, not a scene file"},
        {"--scene=fx/NOSUCH.SCN", 1, "sceneview: --scene fx/NOSUCH.SCN: no such file"},
        {"--scene=elsewhere/AWAY.SCN --data=fx", 1,
         "sceneview: --scene elsewhere/AWAY.SCN: the virtual PC reads files only from its data folder fx"},
        {"--scene=fx/FIXTURE.SCN --data=fx/nowhere", 2, "sceneview: --data fx/nowhere: no such folder"},
        {"--dump-uncovered=dump", 2,
         "sceneview: --dump-uncovered writes the frames of the coverage check: give "
         "--coverage too"},
        {"--scene=fx/FIXTURE.SCN --eye=5,6,7 --target=5,6,7 --out=a.png", 2,
         "sceneview: the eye and the target are the same point"},
        {"--scene=fx/FIXTURE.SCN --eye=0,0,100 --target=0,0,0 --up=0,0,-3 --out=a.png", 2,
         "sceneview: the up vector is zero or along the line of sight"},
    };
    for (const auto& c : cases) {
        Outcome r = run_in(folder, c.arguments);
        EXPECT_EQ(r.code, c.code) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
        // The C++ runtime prints these words when an exception goes uncaught.
        EXPECT_EQ(r.out.find("terminate called"), std::string::npos) << r.out;
    }
    // Refused options must leave nothing behind, neither picture nor dump folder.
    EXPECT_FALSE(fs::exists(folder / "a.png"));
    EXPECT_FALSE(fs::exists(folder / "dump"));
}

TEST_F(ViewerChecks, WithoutOutItSaysWhereItWrote) {
    Outcome r = run_in(folder, "--scene=fx/FIXTURE.SCN");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("objects 11 textures 5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrote scene.png (no --out given)"), std::string::npos) << r.out;
    // A size no empty or barely started picture would reach.
    EXPECT_GT(fs::file_size(folder / "scene.png"), 1000u);

    r = run_in(folder, "--scene=fx/FIXTURE.SCN --out=view.png");
    EXPECT_EQ(r.code, 0) << r.out;
    // The note appears only when the viewer chose the name itself.
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(folder / "view.png"));
}

}  // namespace
