// The font and page builders: built again from their sources they give the
// embedded bytes, and they refuse bad sources naming where the fault is.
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

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty vector, with no exception, so a tool
// that wrote nothing shows up as a failed comparison.
std::vector<uint8_t> read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sizes are compared first because this form of std::equal takes its length from `a` alone and
// would read past the end of a shorter `b`.
bool equal(const std::vector<uint8_t>& a, std::span<const uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

class TextBuilders : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("text_builders_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a command; its exit code, with stdout and stderr in `output`.
    int run(const std::string& command) {
        fs::path log = dir / "log.txt";
        // The order of the redirections matters: stdout goes to the log first, then stderr follows
        // it there. Reversed, the error messages would miss the log.
        int status = std::system((command + " > " + log.string() + " 2>&1").c_str());
        // Each run replaces `output`, so a message has to be checked before the next command runs.
        output = std::string(std::istreambuf_iterator<char>(std::ifstream(log).rdbuf()), {});
        // Anything but a normal exit becomes -1, which cannot be mistaken for the 0 of success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The stream is a temporary, so it is flushed and closed at the end of its statement and the
    // tool finds a complete file. Writing the same name again replaces the old text.
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    // The three results always go to the same names in `dir`, so a second font replaces the first.
    // Paths are joined with spaces and without quotes, so none of them may contain a space.
    std::string fontbuild(const fs::path& art) {
        return (tools / "fontbuild/fontbuild").string() + " " + art.string() + " " + (dir / "img").string() +
               " " + (dir / "glyphs").string() + " --order " + (dir / "order").string();
    }
    // The font comes from the build's own data folder, not from `dir`, so page tests need no
    // fontbuild run before them. `extra` is appended as it stands and must begin with a space.
    std::string pagebuild(const fs::path& text, const std::string& extra = "") {
        return (tools / "pagebuild/pagebuild").string() + " " + text.string() + " " +
               (dir / "pages").string() + " --font-order " + (built / "pages_order.bin").string() +
               " --font-glyphs " + (built / "pages_glyphs.bin").string() + extra;
    }

    fs::path dir;
    fs::path tools = fs::path(INTRO_BINARY_DIR) / "tools";
    fs::path built = fs::path(INTRO_BINARY_DIR) / "data";
    fs::path sources = fs::path(INTRO_SOURCE_DIR) / "data";
    std::string output;
};

TEST_F(TextBuilders, BuildingAgainGivesTheEmbeddedBytes) {
    ASSERT_EQ(run(fontbuild(sources / "fonts/pages.txt")), 0) << output;
    EXPECT_TRUE(equal(read(dir / "img"), data::PAGE_FONT));
    EXPECT_TRUE(equal(read(dir / "glyphs"), data::PAGE_FONT_GLYPHS));
    // This run overwrites img and glyphs, so the page font had to be compared before it.
    ASSERT_EQ(run(fontbuild(sources / "fonts/overlay.txt")), 0) << output;
    EXPECT_TRUE(equal(read(dir / "img"), data::OVERLAY_FONT));
    EXPECT_TRUE(equal(read(dir / "glyphs"), data::OVERLAY_FONT_GLYPHS));
    ASSERT_EQ(run(pagebuild(sources / "text/pages.txt")), 0) << output;
    EXPECT_TRUE(equal(read(dir / "pages"), data::PAGE_TEXT));
}

TEST_F(TextBuilders, PagesOutsideTheLayoutAreRefusedByPageAndLine) {
    // A and B are 6 pixels wide, and each takes one more as a gap: 2 * 7 = 14.
    const std::string ok_line = "AB\n";  // 14 pixels
    const struct {
        const char* what;
        std::string text;
        // Only a part of the tool's output: it is searched for, not compared whole.
        std::string message;
    } cases[] = {
        // 22 "W" are 154 pixels and fit; 23 do not.
        {"too wide", ok_line + "~\n" + ok_line + ok_line + std::string(23, 'W') + "\n",
         "page 2, line 3: 161 pixels wide"},
        {"too many lines",
         [] {
             std::string t;
             for (int i = 0; i < 22; ++i) t += "A\n";
             return t;
         }(),
         "page 1, line 22: more than 21 lines"},
        {"no glyph", ok_line + "~\n" + "A;B\n", "page 2, line 1: column 2: the font has no glyph for \";\""},
        {"a tab", "A\tB\n", "page 1, line 1: column 2: the font has no glyph for 0x09"},
        {"empty page", ok_line + "~\n~\n" + ok_line, "page 2, line 0: empty page"},
    };
    // A nonzero exit alone would also come from some other error, so the message must name the
    // expected page and line too.
    for (const auto& c : cases) {
        EXPECT_NE(run(pagebuild(write("pages.txt", c.text), " --bytes 4")), 0) << c.what;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    }
    // The widest line that fits, 21 lines, and the length asked for.
    std::string full = std::string(22, 'W') + "\n";
    // 22 letters and their line end make 23 bytes; 20 empty lines bring the text to 21 lines and
    // 43 bytes.
    for (int i = 1; i < 21; ++i) full += "\n";
    EXPECT_EQ(run(pagebuild(write("pages.txt", full), " --bytes 43")), 0) << output;
    std::vector<uint8_t> out = read(dir / "pages");
    // The 43 bytes asked for do not count the closing zero, which makes the file 44 bytes long.
    ASSERT_EQ(out.size(), 44u);
    // The letters fill bytes 0 to 21, so byte 22 is the first line end, stored as 0x01 and not as
    // a newline.
    EXPECT_EQ(out[22], 0x01);
    EXPECT_EQ(out.back(), 0x00);
    EXPECT_NE(run(pagebuild(write("pages.txt", full), " --bytes 42")), 0);
    EXPECT_NE(output.find("43 bytes, not 42"), std::string::npos) << output;
}

TEST_F(TextBuilders, FontsThatCannotBeLaidOutAreRefused) {
    const std::string head = "height 2\nimage 8 5\nband\n";
    const struct {
        const char* what;
        std::string art;
        std::string message;
    } cases[] = {
        {"ragged rows", head + "glyph a\n##\n#\n", ":6: row is 1 wide, the glyph's first row 2"},
        {"short glyph", head + "glyph a\n##\nglyph b\n#\n#\n", ":4: glyph has fewer than 2 rows"},
        {"tall glyph", head + "glyph a\n#\n#\n#\n", ":7: glyph has more than 2 rows"},
        {"twice", head + "glyph a\n#\n#\nglyph a\n#\n#\n", ":7: glyph \"a\" drawn before, at line 4"},
        {"too wide", head + "glyph a\n#####\n#####\nglyph b\n###\n###\n", ":7: glyph ends at column 8"},
        {"no band room", head + "glyph a\n#\n#\nband\nglyph b\n#\n#\nband\nglyph c\n#\n#\n",
         ":12: band 2 needs rows 6..7"},
        {"space", head + "glyph  \n#\n#\n", ":4: glyph wants one printable character"},
        {"a stray row", "height 2\nimage 8 5\n##\n", ":3: a row before any glyph"},
        {"height with more", "height 2x\nimage 8 5\n", ":1: height wants 1..64 rows"},
        {"image of a number", "height 2\nimage 8\n", ":2: image wants a width and a height"},
        {"image beyond int", "height 2\nimage 65536 65536\n",
         ":2: image wants a width and a height, at most 65,536"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(run(fontbuild(write("font.txt", c.art))), 0) << c.what;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    }
    // Two bands, a code page 437 letter, a comment.
    ASSERT_EQ(run(fontbuild(
                  write("font.txt", head + "; a comment\nglyph \xC3\xA5\n#.\n.#\nband\nglyph #\n#\n#\n"))),
              0)
        << output;
    // The first glyph inks (0,0) and (1,1). Row 2 stays blank between the bands, and the second
    // glyph stands in column 0 of rows 3 and 4.
    EXPECT_EQ(read(dir / "img"), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0,  //
                                                       0, 1, 0, 0, 0, 0, 0, 0,  //
                                                       0, 0, 0, 0, 0, 0, 0, 0,  //
                                                       1, 0, 0, 0, 0, 0, 0, 0,  //
                                                       1, 0, 0, 0, 0, 0, 0, 0}));
    // Three bytes a glyph: the offset into the image, low byte first, then the width. The second
    // glyph starts at row 3 of an image 8 wide, so at 24.
    EXPECT_EQ(read(dir / "glyphs"), (std::vector<uint8_t>{0, 0, 2, 24, 0, 1}));
    // The source spells the letter in UTF-8, as two bytes; the order file holds its single code
    // page 437 byte.
    EXPECT_EQ(read(dir / "order"), (std::vector<uint8_t>{0x86, '#'}));
}

}  // namespace
