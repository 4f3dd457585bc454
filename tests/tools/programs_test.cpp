// Every program and tool as a user meets it: one set of exit codes (0 after
// --help, 2 on a bad command line, 1 on bad input or a failed operation),
// --version, messages as "NAME: message", no partial output under the name
// asked for, and Ctrl+C in a headless run ending it through the program's
// own exit sequence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/run_program.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;

// Starts the built programs as child processes and compares their exit codes, output streams and
// the files they leave with what is expected. Most tests walk a table of cases: a row names a
// program, run_program finds its path through PROGRAMS and runs it, and the message expected on
// standard error is put together from the program's name and the row. Tests that touch files work
// in a folder that scratch empties first, and names_in lists that folder so that an unexpected
// file fails the comparison. Write failures are brought about by a file-size cap, by a folder
// standing where a file should go, or by a file standing where a folder should.
struct Program {
    const char* name;  // as it names itself
    const char* path;  // in the build tree
};

// The name serves both as the key for path_of and as the text expected in the usage line, the
// version line and the start of messages, so it must be spelled as the program prints it. A
// program added here is covered by the help and version test without further changes.
const Program PROGRAMS[] = {
    {"intro", "intro"},
    {"vgademo", "vgademo"},
    {"sceneview", "sceneview"},
    {"xm2mod", "tools/xm2mod/xm2mod"},
    {"mod2xm", "tools/mod2xm/mod2xm"},
    {"modplay", "tools/modplay/modplay"},
    {"scenebuild", "tools/scenebuild/scenebuild"},
    {"texgen", "tools/texgen/texgen"},
    {"pathbuild", "tools/pathbuild/pathbuild"},
    {"animgen", "tools/animgen/animgen"},
    {"logogen", "tools/logogen/logogen"},
    {"embed", "tools/embed/embed"},
    {"fontbuild", "tools/fontbuild/fontbuild"},
    {"pagebuild", "tools/pagebuild/pagebuild"},
    {"textshow", "tools/textshow/textshow"},
};

// A name that is not in PROGRAMS gives an empty path, so the program named in a case must match an
// entry there exactly.
std::string path_of(const std::string& name) {
    for (const Program& p : PROGRAMS) {
        if (name == p.name) return program_path(p.path);
    }
    return "";
}

// The arguments are taken by value because the program's path is put in front of them, as run
// wants the whole command in one list. file_limit caps the size of files the program may write, in
// bytes; the default of -1 is for runs without a cap.
Outcome run_program(const std::string& name, std::vector<std::string> args, long file_limit = -1) {
    args.insert(args.begin(), path_of(name));
    return run(args, file_limit);
}

// A folder of the build tree for one test, empty at the start.
fs::path scratch(const std::string& name) {
    // The name must be unique among the tests that share test_tools, since remove_all would
    // otherwise wipe the folder of another test.
    fs::path dir = fs::path(INTRO_BINARY_DIR) / "test_tools" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Lists only the direct entries, a subfolder by its own name. The sort is needed because
// directory_iterator has no fixed order, and callers compare with lists written in name order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Programs, HelpAndVersionEndWithExitCode0) {
    for (const Program& p : PROGRAMS) {
        Outcome help = run_program(p.name, {"--help"});
        EXPECT_EQ(help.code, 0) << p.name << help.err;
        // Help that was asked for belongs on standard output; standard error must stay empty.
        EXPECT_NE(help.out.find(std::string("Usage: ") + p.name), std::string::npos) << p.name << help.out;
        EXPECT_EQ(help.err, "") << p.name;
        Outcome version = run_program(p.name, {"--version"});
        EXPECT_EQ(version.code, 0) << p.name << version.err;
        // regex_match has to cover the whole output, so a line such as "intro 1.2.3" with its line
        // end passes and anything printed before or after it fails. The names hold only letters
        // and digits, so they need no escaping inside the pattern.
        EXPECT_TRUE(
            std::regex_match(version.out, std::regex(std::string(p.name) + " [0-9]+\\.[0-9]+\\.[0-9]+\n")))
            << p.name << ": " << version.out;
    }
}

// One command line that must fail. In tables whose rows all share one message, message is nullptr
// and the test builds the expected text itself.
struct BadLine {
    const char* program;
    std::vector<std::string> args;
    const char* message;  // the whole of standard error, without "NAME: " and the line end
};

TEST(Programs, BadCommandLinesEndWithExitCode2AndOneMessage) {
    // A single argument of 130 characters, past the limit of 126; the message expected for it
    // counts 131, one more than the argument itself.
    const std::string long_tail(130, 'x');
    // Files such as in.xm are not created for these rows. As they expect code 2 and a message
    // about the command line, the options must be judged before a file is opened; otherwise the
    // missing file would be reported with code 1.
    const BadLine cases[] = {
        {"intro", {"--frames=0"}, "--frames must be a whole number of at least 1, not \"0\""},
        {"intro", {"--frames=ten"}, "--frames must be a whole number of at least 1, not \"ten\""},
        {"intro", {"--frames=1.5"}, "--frames must be a whole number of at least 1, not \"1.5\""},
        {"intro",
         {"--frames=99999999999999999999"},
         "--frames must be a whole number of at least 1, not \"99999999999999999999\""},
        {"intro", {"--seconds=nan"}, "--seconds must be a number above 0 and at most 10000000, not \"nan\""},
        {"intro",
         {"--seconds=1e10"},
         "--seconds must be a number above 0 and at most 10000000, not \"1e10\""},
        {"intro", {"--seconds=inf"}, "--seconds must be a number above 0 and at most 10000000, not \"inf\""},
        {"intro", {"--seconds=0"}, "--seconds must be a number above 0 and at most 10000000, not \"0\""},
        // An empty or missing value never takes the next argument.
        {"intro", {"--capture=", "--frames=2"}, "--capture needs a value"},
        {"intro", {"--capture", "--frames=2"}, "--capture needs a value"},
        {"intro", {"--capture", "-v2"}, "--capture needs a value"},
        {"intro", {"--capture", ""}, "--capture needs a value"},
        {"intro", {"--frames"}, "--frames needs a value"},
        {"intro", {"--headless=yes"}, "--headless takes no value"},
        {"intro", {"--frames=1", "--frames=2"}, "--frames is given more than once"},
        {"intro", {"--keys=nokey@1"}, "--keys: unknown key nokey"},
        {"intro",
         {"--keys=space@1e8"},
         "--keys: bad time in \"space@1e8\" (want seconds from 0 to 10000000, a release after its press)"},
        {"intro", {"--bogus"}, "unknown option --bogus"},
        {"intro", {"--bogus=3"}, "unknown option --bogus"},
        {"intro",
         {"--sound=adlib"},
         "--sound must be one of none, gus, interwave, sb16, sbpro, sb201, sb2, sb1, not \"adlib\""},
        {"intro", {"--low-memory=633"}, "--low-memory must be a whole number from 0 to 632, not \"633\""},
        {"intro", {"--capture-every=0"}, "--capture-every must be a whole number of at least 1, not \"0\""},
        {"intro",
         {"--vbe-modes=320x240x12"},
         "--vbe-modes: bad mode \"320x240x12\" (want WxHxBITS with 16, 24 or 32 bits, at most 1600x1200 in 4 "
         "MiB)"},
        {"intro", {long_tail}, "the DOS command line holds at most 126 characters, not 131"},
        {"vgademo", {"--scale=0"}, "--scale must be a whole number from 1 to 8, not \"0\""},
        {"sceneview", {"--eye=1,2"}, "--eye must be 3 numbers separated by commas, not \"1,2\""},
        {"sceneview", {"--eye=1,2,x"}, "--eye must be 3 numbers separated by commas, not \"1,2,x\""},
        {"sceneview", {"--zoom=0"}, "--zoom must be a number above 0, not \"0\""},
        {"sceneview", {"--zoom=1e39"}, "--zoom must be a number above 0 that fits a float, not \"1e39\""},
        {"sceneview", {"--far=1"}, "--far must be a number from -1000000 to 0, not \"1\""},
        {"sceneview", {"--flare-level=64"}, "--flare-level must be a whole number from 0 to 63, not \"64\""},
        {"sceneview", {"--scene="}, "--scene needs a value"},
        // Every step before the one drawn is run: a bound keeps it to seconds.
        {"sceneview",
         {"--flight-step=1000001"},
         "--flight-step must be a whole number from 0 to 1000000, not \"1000001\""},
        {"xm2mod", {}, "no input given (XM file to read)"},
        {"xm2mod", {"in.xm"}, "no output given (module file to write)"},
        {"xm2mod", {"in.xm", "out.cmod", "more"}, "unexpected argument \"more\""},
        {"xm2mod", {"-qv", "in.xm", "out.cmod"}, "unknown option -v"},
        {"mod2xm", {"--title=", "in.cmod", "out.xm"}, "--title needs a value"},
        {"modplay",
         {"--sound=adlib", "in.cmod"},
         "--sound must be one of none, gus, interwave, sb16, sbpro, sb201, sb2, sb1, not \"adlib\""},
        {"modplay", {"--wav=out.wav", "--trace", "in.cmod"}, "--trace and --wav cannot be given together"},
        {"modplay",
         {"--loops=1001", "in.cmod"},
         "--loops must be a whole number from 0 to 1000, not \"1001\""},
        {"modplay",
         {"--trace", "--seconds=2e10", "in.cmod"},
         "--seconds must be a number above 0 and at most 10000000, not \"2e10\""},
        {"modplay", {"--info", "--trace", "in.cmod"}, "--info and --trace cannot be given together"},
        {"modplay", {"--info", "--seconds=1", "in.cmod"}, "--info and --seconds cannot be given together"},
        {"modplay", {"--volume=65", "in.cmod"}, "--volume must be a whole number from 0 to 64, not \"65\""},
        {"scenebuild", {"s0.scn"}, "no scene1 given (flat-coloured block to write)"},
        {"texgen", {"dir", "--preview"}, "--preview needs a value"},
        {"pathbuild", {}, "no input given (path text)"},
        {"animgen", {"a", "b"}, "unexpected argument \"b\""},
        {"logogen", {"--bogus", "out"}, "unknown option --bogus"},
        {"embed", {"in", "out"}, "no --name given (the name of the array)"},
        {"embed", {"--name=9lives", "in", "out"}, "--name must be a C++ name, not \"9lives\""},
        {"fontbuild", {"art.txt", "image"}, "no glyphs given (glyph table to write, 3 bytes per glyph)"},
        {"fontbuild", {"art.txt", "image", "glyphs", "--order"}, "--order needs a value"},
        {"pagebuild",
         {"in", "out", "--font-glyphs=g"},
         "no --font-order given (the font's characters in glyph order)"},
        {"pagebuild", {"in", "out", "--font-order=o"}, "no --font-glyphs given (the font's glyph table)"},
        {"pagebuild",
         {"in", "out", "--font-order=o", "--font-glyphs=g", "--bytes=-1"},
         "--bytes must be a whole number from 0 to 536870912, not \"-1\""},
        {"textshow", {"--scale=9", "dir"}, "--scale must be a whole number from 1 to 8, not \"9\""},
        {"textshow", {}, "no folder given (folder for the PNG files)"},
    };
    for (const BadLine& c : cases) {
        Outcome r = run_program(c.program, c.args);
        // Rebuilt only to label a failure, since many rows share a program and its name alone
        // would not tell which one went wrong.
        std::string line = c.program;
        for (const std::string& a : c.args) line += " " + a;
        EXPECT_EQ(r.code, 2) << line << "\n" << r.err;
        // The comparison is exact, so a second message or a usage text after the first one fails
        // the row too.
        EXPECT_EQ(r.err, std::string(c.program) + ": " + c.message + "\n") << line;
    }
}

TEST(Programs, BadInputEndsWithExitCode1AndSaysWhy) {
    fs::path dir = scratch("bad_input");
    // A regular file in the place of a folder makes every path below it fail with "Not a
    // directory", even for root, which a folder without write permission would not do.
    std::ofstream(dir / "plain") << "a file, not a folder";
    const std::string d = dir.string(), missing = (dir / "missing").string();
    // The folder itself is passed where a program reads a file. The rows leave message as nullptr
    // because they all expect the same text, built from d in the loop.
    const BadLine cases[] = {
        {"xm2mod", {d, d + "/out.cmod"}, nullptr},
        {"mod2xm", {d, d + "/out.xm"}, nullptr},
        {"modplay", {"--info", d}, nullptr},
        {"pathbuild", {d, d + "/out"}, nullptr},
        {"embed", {"--name=x", d, d + "/out.cpp"}, nullptr},
        {"fontbuild", {d, d + "/image", d + "/glyphs"}, nullptr},
        {"pagebuild", {d, d + "/out", "--font-order=" + d, "--font-glyphs=" + d}, nullptr},
        {"textshow", {"--backdrop=" + d, d + "/pictures"}, nullptr},
    };
    for (const BadLine& c : cases) {
        Outcome r = run_program(c.program, c.args);
        EXPECT_EQ(r.code, 1) << c.program;
        EXPECT_EQ(r.err, std::string(c.program) + ": " + d + " is a directory\n") << c.program;
    }
    Outcome r = run_program("pathbuild", {missing, d + "/out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "pathbuild: cannot open " + missing + ": No such file or directory\n");
    r = run_program("textshow", {"--backdrop=" + missing, d + "/pictures"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "textshow: cannot open " + missing + ": No such file or directory\n");
    // This file exists and can be read, so the run gets past opening it and fails on its contents
    // instead.
    r = run_program("textshow", {"--backdrop=" + (dir / "plain").string(), d + "/pictures"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "textshow: cannot read " + d + "/plain: Not a PNG file\n");
    r = run_program("intro", {"--headless", "--frames=1", "--capture=" + d + "/plain/frames"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "intro: cannot create " + d + "/plain/frames: Not a directory\n");
    // A folder a tool is to fill that cannot be made is said so, before any work.
    const std::string pictures = d + "/plain/pictures";
    // The first element spells out its type because the element type of the list is deduced from
    // it; a bare braced list gives nothing to deduce from. Both rows end with the argument that
    // holds the folder, so args.back() identifies the row in a failure.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--make-fixture=" + pictures},
                                                 {"--coverage", "--dump-uncovered=" + pictures}}) {
        r = run_program("sceneview", args);
        EXPECT_EQ(r.code, 1) << args.back();
        EXPECT_EQ(r.err, "sceneview: cannot create " + pictures + ": Not a directory\n") << args.back();
    }
    // The outputs named above lie directly in this folder, so one listing after the runs covers
    // them.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"plain"}) << "nothing written";
}

// A path text that cannot make a path the camera follows is refused with
// the line at fault, and no key array is written.
TEST(Programs, BadPathTextsEndWithExitCode1AndTheirLine) {
    fs::path dir = scratch("bad_paths");
    // One valid line of path text. Repeating it sets both the number of keys and the line on which
    // a bad one lands.
    const std::string key = "look 0 0 0 10 0 0 0 100\n";
    struct Case {
        std::string text;
        std::string message;  // after "pathbuild: FILE"
    };
    // Two valid keys before the raw line put the fault on the third line of the text, hence ":3:".
    // 1e39 is past the largest float, about 3.4e38. The last two texts hold only two keys, yet the
    // bad line is what must be reported, so a fault in a line comes before the check for at least
    // 4 keys. Messages about the count carry no line.
    const Case cases[] = {
        {"", ": 0 keys; a path needs at least 4"},
        {key + key + key, ": 3 keys; a path needs at least 4"},
        {key + key + "raw 1e39 0 0 0 0 1 0 0 0 100\n" + key, ":3: a value is too large for a float"},
        {key + "look 1e39 0 0 0 0 0 0 100\n", ":2: a value is too large for a float"},
        {key + "look 0 0 0 0 0 0 0 100\n",
         ":2: look needs a point apart from the eye, not straight up or down"},
    };
    for (const Case& c : cases) {
        // Both names are reused for each row: opening the stream truncates the previous text, and
        // path.bin must be absent after every one of these runs.
        const std::string in = (dir / "path.txt").string(), out = (dir / "path.bin").string();
        std::ofstream(in) << c.text;
        Outcome r = run_program("pathbuild", {in, out});
        EXPECT_EQ(r.code, 1) << c.text;
        EXPECT_EQ(r.err, "pathbuild: " + in + c.message + "\n") << c.text;
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"path.txt"}) << c.text;
    }
    // Four keys are the fewest the messages above allow, and identical ones are accepted. This run
    // shows that the refusals came from the texts and not from the way the tool is called.
    std::ofstream(dir / "path.txt") << key + key + key + key;
    EXPECT_EQ(run_program("pathbuild", {(dir / "path.txt").string(), (dir / "path.bin").string()}).code, 0);
    // 40 bytes a key, so four keys make 160 bytes with no room for a header.
    EXPECT_EQ(fs::file_size(dir / "path.bin"), 4u * 40);
}

// With every file capped at 0 bytes, as on a full disk, each tool fails
// with one message and leaves neither its output nor a temporary file; an
// output that existed before keeps its contents.
TEST(Programs, AFailedWriteLeavesNoPartialOutput) {
    fs::path dir = scratch("failed_write");
    const std::string d = dir.string(), src = std::string(INTRO_SOURCE_DIR),
                      bin = std::string(INTRO_BINARY_DIR);
    // Written by the test itself, which has no cap. The animgen row below aims at this file, so it
    // stands for an output that existed before.
    std::ofstream(dir / "kept.bin") << "the old contents";
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string reported;  // the file the message names
    };
    // Where a program has several outputs, reported is the one whose failure must be named:
    // scenebuild is given s0.scn and s1.scn and has to name s0.scn. The inputs come from the
    // source tree, except the two font tables for pagebuild, which must already have been
    // generated in the build tree.
    const Case cases[] = {
        {"scenebuild", {d + "/s0.scn", d + "/s1.scn"}, d + "/s0.scn"},
        {"texgen", {d, d + "/textures.bin"}, d + "/anim.scx"},
        {"pathbuild", {src + "/data/paths/camera.txt", d + "/camera.path"}, d + "/camera.path"},
        {"animgen", {d + "/kept.bin"}, d + "/kept.bin"},
        {"logogen", {d + "/logo.bin"}, d + "/logo.bin"},
        {"embed", {"--name=x", src + "/data/text/banner.txt", d + "/banner.cpp"}, d + "/banner.cpp"},
        {"sceneview", {"--out=" + d + "/view.png"}, d + "/view.png"},
        {"sceneview", {"--make-fixture=" + d}, d + "/FLOOR.SCX"},
        {"fontbuild", {src + "/data/fonts/pages.txt", d + "/font.bin", d + "/glyphs.bin"}, d + "/font.bin"},
        {"pagebuild",
         {src + "/data/text/pages.txt", d + "/pages.bin", "--font-order=" + bin + "/data/pages_order.bin",
          "--font-glyphs=" + bin + "/data/pages_glyphs.bin"},
         d + "/pages.bin"},
        {"textshow", {d}, d + "/page_1_appearing.png"},
    };
    for (const Case& c : cases) {
        // A cap of 0 still lets a file be created but refuses its first byte with "File too
        // large". A temporary file that was not removed would therefore remain, empty, and show up
        // in the listing below.
        Outcome r = run_program(c.program, c.args, 0);
        EXPECT_EQ(r.code, 1) << c.program << r.err;
        EXPECT_EQ(r.err, std::string(c.program) + ": cannot write " + c.reported + ": File too large\n")
            << c.program;
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"kept.bin"}) << c.program;
    }
    std::ifstream kept(dir / "kept.bin");
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    std::string contents((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "the old contents");

    // Without the cap the same runs leave exactly their outputs.
    ASSERT_EQ(run_program("scenebuild", {d + "/s0.scn", d + "/s1.scn"}).code, 0);
    // The output is now kept.bin, which the capped runs had to leave alone, so this also shows a
    // successful run replacing an existing file.
    ASSERT_EQ(run_program("logogen", {d + "/kept.bin"}).code, 0);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"kept.bin", "s0.scn", "s1.scn"}));
    // 320 * 14 is 4480 bytes, against the 16 of the old text, so the size alone shows that the
    // contents were replaced.
    EXPECT_EQ(fs::file_size(dir / "kept.bin"), 320u * 14);
}

// A tool that writes a set of files writes all of them or none: an output
// that cannot be written leaves the others of the set as they were.
TEST(Programs, AFailedOutputOfASetLeavesTheOthersAsTheyWere) {
    fs::path dir = scratch("failed_set");
    // A folder cannot be replaced by a file, so an output aimed at it fails without a cap while
    // the other outputs of the set could still be written.
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "kept.bin") << "the old contents";
    const std::string d = dir.string(), src = std::string(INTRO_SOURCE_DIR), folder = d + "/folder";
    // The folder stands last among the outputs named in each row, so a tool that finished its
    // files one by one would already have changed kept.bin, or left g.bin behind, by the time it
    // failed.
    const BadLine cases[] = {
        {"fontbuild", {src + "/data/fonts/pages.txt", d + "/kept.bin", folder}, nullptr},
        {"fontbuild",
         {src + "/data/fonts/pages.txt", d + "/kept.bin", d + "/g.bin", "--order=" + folder},
         nullptr},
        {"scenebuild", {d + "/kept.bin", folder}, nullptr},
        {"texgen", {d, folder}, nullptr},
    };
    for (const BadLine& c : cases) {
        Outcome r = run_program(c.program, c.args);
        EXPECT_EQ(r.code, 1) << c.program;
        EXPECT_EQ(r.err, std::string(c.program) + ": cannot write " + folder + ": it is a directory\n")
            << c.program;
        // g.bin is named only in the second row and must not appear; the same listing would show a
        // temporary file.
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder", "kept.bin"})) << c.program;
    }
    std::ifstream kept(dir / "kept.bin");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()),
              "the old contents");
}

TEST(Programs, AFailedCaptureEndsTheRunWithOneMessageAndExitCode1) {
    fs::path dir = scratch("failed_capture");
    Outcome r = run_program("intro", {"--headless", "--frames=20", "--capture=" + dir.string()}, 0);
    EXPECT_EQ(r.code, 1);
    // The recording fails first: it is written from the start, through the
    // banner's pause, and the first present finds it failed.
    EXPECT_EQ(r.err, "intro: cannot write " + dir.string() + "/audio.wav: File too large\n");
    // A failed capture still has to leave by way of the closing screen rather than stop where the
    // write failed.
    EXPECT_NE(r.out.find("back to the prompt."), std::string::npos) << "the program's own exit sequence ran";
    // Neither audio.wav nor a frame may remain, not even as an empty file, which the cap of 0
    // would allow.
    EXPECT_TRUE(names_in(dir).empty());
}

// Ctrl+C or SIGTERM in a headless run acts as a window's close: Escape is
// held, and the program leaves through its closing screen with its own code.
TEST(Programs, InterruptingAHeadlessRunEndsItThroughItsExitSequence) {
    for (int sig : {SIGINT, SIGTERM}) {
        // No --frames or --seconds is given, so the command line sets no early end and the signal
        // is what should stop the run.
        Launch l = start({program_path("intro"), "--headless"});
        // The signal must wait until the program is up: one that arrived before its handler was in
        // place would end the process by the default action, without the closing screen.
        ASSERT_TRUE(wait_for_output(l, "a real-time intro")) << "the banner";
        kill(l.pid, sig);
        Outcome r = finish(l, std::chrono::seconds(30));
        // Code 0 is the program's own; a process ended by the signal itself would have no exit
        // code of its own to give.
        EXPECT_EQ(r.code, 0) << strsignal(sig) << r.err;
        EXPECT_NE(r.out.find("back to the prompt."), std::string::npos) << strsignal(sig);
    }
}

}  // namespace
}  // namespace tools_test
