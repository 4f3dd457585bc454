// Whole-file reads and the writes that replace a file only once it is whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/files.h"

namespace {

namespace fs = std::filesystem;

// Exercises cli::read_file, cli::write_file, cli::write_file_with and cli::write_files on real
// files, comparing the error text as well as what is left on disk. SetUp gives the running test an
// empty folder, and path, contents and names work inside it. What a write leaves is checked with
// the standard library rather than with cli::read_file. Comparing names() with an exact list also
// catches a temporary file left beside the output.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(INTRO_BINARY_DIR) / "test_tools" / "files" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left by an earlier run would show up in names(), so the folder is cleared before
        // it is made again.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string contents(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
    fs::path dir;
};

TEST_F(Files, ReadTakesTheWholeFileAndNamesWhatIsWrong) {
    // The length 3 keeps the zero byte, where a plain C string would end after the a. The
    // temporary stream closes at the end of the statement, so the bytes are on file before the
    // read.
    std::ofstream(path("three"), std::ios::binary) << std::string("a\0b", 3);
    std::ofstream(path("empty"), std::ios::binary);
    // Filled beforehand to show that a read replaces what the vector held: {1, 2} must become the
    // three bytes, and the empty file must then clear those.
    std::vector<uint8_t> bytes = {1, 2};
    std::string error;
    ASSERT_TRUE(cli::read_file(path("three"), bytes, error)) << error;
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 0, 'b'}));
    ASSERT_TRUE(cli::read_file(path("empty"), bytes, error)) << error;
    EXPECT_TRUE(bytes.empty());

    EXPECT_FALSE(cli::read_file(dir.string(), bytes, error));
    EXPECT_EQ(error, dir.string() + " is a directory");
    EXPECT_FALSE(cli::read_file(path("missing"), bytes, error));
    EXPECT_EQ(error, "cannot open " + path("missing") + ": No such file or directory");
}

TEST_F(Files, AWriteReplacesTheFileOnlyOnceItIsWhole) {
    std::string error;
    ASSERT_TRUE(cli::write_file(path("out"), std::string("first"), error)) << error;
    ASSERT_TRUE(cli::write_file(path("out"), std::string("second"), error)) << error;
    EXPECT_EQ(contents("out"), "second");

    // A writer that fails half-way: the file keeps what it had, and the
    // temporary file is gone.
    bool ok = cli::write_file_with(
        path("out"), [](std::FILE* f) { return std::fputs("half", f) >= 0 && false; }, error);
    // The callback puts four bytes out, but its && false reports failure whatever fputs returned.
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "cannot write " + path("out") + ": the write failed");
    EXPECT_EQ(contents("out"), "second");
    EXPECT_FALSE(cli::write_file_with(
        path("new"), [](std::FILE*) { return false; }, error));
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
}

TEST_F(Files, AWriteThatCannotStartSaysWhy) {
    std::string error;
    EXPECT_FALSE(cli::write_file(path("no/such/folder"), std::string("x"), error));
    EXPECT_EQ(error, "cannot write " + path("no/such/folder") + ": No such file or directory");
    fs::create_directory(dir / "sub");
    EXPECT_FALSE(cli::write_file(path("sub"), std::string("x"), error));
    EXPECT_EQ(error, "cannot write " + path("sub") + ": it is a directory");
    EXPECT_EQ(names(), std::vector<std::string>{"sub"});
}

TEST_F(Files, ASetIsWrittenWholeOrNotAtAll) {
    std::string error;
    ASSERT_TRUE(cli::write_file(path("a"), std::string("old a"), error));
    const std::string a = "new a", b = "new b";
    // The span only points into the string, so a and b are named variables that outlive the arrays
    // built from them.
    auto bytes = [](const std::string& t) {
        return std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size());
    };
    // The second of the set cannot be written: the first keeps its old contents.
    const cli::FileBytes failing[] = {{path("a"), bytes(a)}, {path("no/such/b"), bytes(b)}};
    EXPECT_FALSE(cli::write_files(failing, error));
    EXPECT_EQ(error, "cannot write " + path("no/such/b") + ": No such file or directory");
    EXPECT_EQ(contents("a"), "old a");
    EXPECT_EQ(names(), std::vector<std::string>{"a"});
    // A device among them is written in place, the files by their renames.
    const cli::FileBytes whole[] = {{path("a"), bytes(a)}, {"/dev/null", bytes(b)}, {path("b"), bytes(b)}};
    ASSERT_TRUE(cli::write_files(whole, error)) << error;
    EXPECT_EQ(contents("a"), "new a");
    EXPECT_EQ(contents("b"), "new b");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Files, ALinkKeepsPointingAtTheNewFile) {
    std::string error;
    ASSERT_TRUE(cli::write_file(path("target"), std::string("old"), error));
    // The relative target is resolved from the link's own folder, so this points at dir/target
    // whatever the working directory is.
    fs::create_symlink("target", dir / "link");
    ASSERT_TRUE(cli::write_file(path("link"), std::string("new"), error)) << error;
    // A rename onto the link's name would leave a plain file here and the old text in target.
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(contents("target"), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"link", "target"}));
}

TEST_F(Files, ADeviceIsWrittenInPlace) {
    // A rename would replace /dev/null with a plain file (as root, it can).
    std::string error;
    ASSERT_TRUE(cli::write_file("/dev/null", std::string("nothing"), error)) << error;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(Files, ANewFileGetsTheModeTheUmaskGives) {
    // umask can be read only by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    std::string error;
    ASSERT_TRUE(cli::write_file(path("out"), std::string("x"), error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path("out").c_str(), &st), 0);
    // With a mask of 022 the expected mode is 0666 & ~022 = 0644; the & 0777 drops the file type
    // bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "not the temporary file's 0600";
}

}  // namespace
