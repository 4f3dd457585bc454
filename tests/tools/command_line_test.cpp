// The command-line helper in one process: what reaches the variables, the
// bounds taken exactly, values that look like options, pass-through.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

// As bounds, the infinities let through any finite value; "inf" itself is still refused.
constexpr double INF = std::numeric_limits<double>::infinity();

// One command line with every kind of option.
struct Line {
    // The constructor ties the options to the members below, and parse() later writes into them. A
    // copied Line would have a parser still tied to the original's variables, so tests make a
    // fresh one in place.
    cli::CommandLine cl{"prog", "a test"};
    std::string input, text;
    bool flag = false;
    std::vector<std::string> many;
    std::string pick = "a";
    // The starting values double as defaults: a test that leaves an option out expects to find 7,
    // 0.25, "a" and three nines again.
    uint32_t count = 7;
    int offset = 0;
    uint64_t big = 0;
    double real = 0.25;
    float single = 0;
    std::vector<float> xyz = {9, 9, 9};
    std::string err;

    Line() {
        cl.argument("input", input, "a file");
        cl.flag("-f,--flag", flag, "a flag");
        cl.text("--text", text, "a text");
        cl.texts("--many", many, "texts");
        cl.choice("--pick", pick, {"a", "b"}, "a choice");
        cl.whole("--count", count, 1, 10, "a count");
        cl.whole("--offset", offset, -5, 5, "an offset");
        // With the type's own maximum as upper bound, the refusal text names just the lower one:
        // "at least 0".
        cl.whole("--big", big, 0, UINT64_MAX, "a big count");
        // The third value leaves the lower bound out of the range: 0 is refused while 1 is
        // accepted.
        cl.number("--real", real, {0, 1, true}, "a fraction");
        cl.number("--single", single, {-INF, INF}, "any float");
        cl.numbers("--xyz", xyz, 3, "a point");
        // These relations look at what was given, not at values: --pick holds "a" from the start,
        // yet --text clashes with it only when --pick is on the command line.
        cl.needs("--real", "--flag");
        cl.excludes("--text", "--pick");
    }
    // Returns the parser's code and leaves what it printed to stderr in err. The pointers in argv
    // refer to the strings in args, so the program name has to be inserted before they are
    // collected.
    int parse(std::vector<std::string> args) {
        args.insert(args.begin(), "prog");
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        testing::internal::CaptureStderr();
        int code = cl.parse(int(argv.size()), argv.data());
        err = testing::internal::GetCapturedStderr();
        return code;
    }
};

// Mixes "--name value" with "--name=value" and puts the argument between options. The values 10,
// -5, 1 and 18446744073709551615 are bounds that belong to their ranges. "-1,2.5,-0" begins with a
// dash and still has to count as the value of --xyz.
TEST(CommandLine, ValuesReachTheirVariablesInEitherForm) {
    Line l;
    ASSERT_EQ(l.parse({"--count", "10", "--offset=-5", "in", "--big=18446744073709551615", "-f", "--real",
                       "1", "--single=-3.5e2", "--xyz", "-1,2.5,-0", "--many=x", "--many", "y"}),
              cli::GO_ON)
        << l.err;
    EXPECT_EQ(l.input, "in");
    EXPECT_EQ(l.count, 10u);
    EXPECT_EQ(l.offset, -5);
    EXPECT_EQ(l.big, UINT64_MAX);
    EXPECT_TRUE(l.flag);
    EXPECT_EQ(l.real, 1.0);
    EXPECT_EQ(l.single, -350.0f);
    EXPECT_EQ(l.xyz, (std::vector<float>{-1, 2.5f, 0}));
    // -0 compares equal to 0, so the check above cannot see a lost sign.
    EXPECT_TRUE(std::signbit(l.xyz[2]));
    EXPECT_EQ(l.many, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(l.cl.given("--count"));
    EXPECT_TRUE(l.cl.given("-f"));
    EXPECT_FALSE(l.cl.given("--text"));
    EXPECT_EQ(l.err, "");
}

// A default is not a given option: count holds 7 while given() stays false.
TEST(CommandLine, OptionsNotGivenKeepTheirValues) {
    Line l;
    ASSERT_EQ(l.parse({"in"}), cli::GO_ON) << l.err;
    EXPECT_EQ(l.count, 7u);
    EXPECT_EQ(l.real, 0.25);
    EXPECT_EQ(l.pick, "a");
    EXPECT_EQ(l.xyz, (std::vector<float>{9, 9, 9}));
    EXPECT_FALSE(l.cl.given("--count"));
}

TEST(CommandLine, RefusalsNameTheOptionAndWhatItTakes) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Values next to a limit show where it lies: 18446744073709551616 is one more than 64 bits
    // hold, and 1e39 fits a double but exceeds the largest float, about 3.4e38. An empty argument
    // counts as none, so {""} gets the same message as no arguments.
    const Case cases[] = {
        // Bounds are taken exactly; a word is not "out of range".
        {{"in", "--count=0"}, "--count must be a whole number from 1 to 10, not \"0\""},
        {{"in", "--count=11"}, "--count must be a whole number from 1 to 10, not \"11\""},
        {{"in", "--count=seven"}, "--count must be a whole number from 1 to 10, not \"seven\""},
        {{"in", "--count=+5"}, "--count must be a whole number from 1 to 10, not \"+5\""},
        {{"in", "--count=5 "}, "--count must be a whole number from 1 to 10, not \"5 \""},
        {{"in", "--offset=-6"}, "--offset must be a whole number from -5 to 5, not \"-6\""},
        {{"in", "--big=18446744073709551616"},
         "--big must be a whole number of at least 0, not \"18446744073709551616\""},
        {{"in", "-f", "--real=0"}, "--real must be a number above 0 and at most 1, not \"0\""},
        {{"in", "-f", "--real=1.0000001"},
         "--real must be a number above 0 and at most 1, not \"1.0000001\""},
        {{"in", "-f", "--real=nan"}, "--real must be a number above 0 and at most 1, not \"nan\""},
        {{"in", "-f", "--real=0x1p-2"}, "--real must be a number above 0 and at most 1, not \"0x1p-2\""},
        {{"in", "--single=inf"}, "--single must be a number, not \"inf\""},
        {{"in", "--single=1e39"}, "--single must be a number that fits a float, not \"1e39\""},
        {{"in", "--xyz=1,2"}, "--xyz must be 3 numbers separated by commas, not \"1,2\""},
        {{"in", "--xyz=1,2,3,4"}, "--xyz must be 3 numbers separated by commas, not \"1,2,3,4\""},
        {{"in", "--xyz=1,,3"}, "--xyz must be 3 numbers separated by commas, not \"1,,3\""},
        {{"in", "--pick=c"}, "--pick must be one of a, b, not \"c\""},
        // Values: never empty, never the next option, once per option.
        {{"in", "--text="}, "--text needs a value"},
        {{"in", "--text", ""}, "--text needs a value"},
        {{"in", "--text"}, "--text needs a value"},
        {{"in", "--text", "--flag"}, "--text needs a value"},
        {{"in", "--text", "-f"}, "--text needs a value"},
        {{"in", "--many="}, "--many needs a value"},
        {{"in", "--flag=1"}, "--flag takes no value"},
        {{"in", "--count=1", "--count", "2"}, "--count is given more than once"},
        // Relations, then the arguments.
        {{"in", "--real=0.5"}, "--real only goes with --flag"},
        {{"in", "--text=t", "--pick=b"}, "--text and --pick cannot be given together"},
        {{}, "no input given (a file)"},
        {{""}, "no input given (a file)"},
        {{"in", "out"}, "unexpected argument \"out\""},
        {{"in", "--other"}, "unknown option --other"},
        {{"in", "-x"}, "unknown option -x"},
    };
    for (const Case& c : cases) {
        // A new Line per case, because parsing leaves its marks: an option seen in one case must
        // not count as given in the next.
        Line l;
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        EXPECT_EQ(l.parse(c.args), cli::EXIT_BAD_OPTION) << line;
        // Compares the whole of stderr, so a second message after the first would fail as well.
        EXPECT_EQ(l.err, std::string("prog: ") + c.message + "\n") << line;
    }
}

// Here --text is neither an option lacking its value nor unknown; it becomes the input, and the
// text variable stays empty.
TEST(CommandLine, AfterTwoDashesEverythingIsAnArgument) {
    Line l;
    ASSERT_EQ(l.parse({"--", "--text"}), cli::GO_ON) << l.err;
    EXPECT_EQ(l.input, "--text");
    EXPECT_EQ(l.text, "");
}

// Unknown words with one dash and plain arguments are kept in order, while an unknown option with
// two dashes is still refused. In the second case 3 is used up as the value of --frames and does
// not reach the rest. The "--" itself is dropped, and what follows it is kept even if it looks
// like --frames.
TEST(CommandLine, PassThroughKeepsWhatIsNotAnOptionOfItsOwn) {
    struct Case {
        std::vector<std::string> args;
        int code;
        // Compared only when parsing succeeds; a refused case leaves it empty.
        std::vector<std::string> rest;
    };
    const Case cases[] = {
        {{"-v2", "--frames=3", "x"}, cli::GO_ON, {"-v2", "x"}},
        {{"--frames", "3", "-v2"}, cli::GO_ON, {"-v2"}},
        {{"--", "--frames=3", "--odd"}, cli::GO_ON, {"--frames=3", "--odd"}},
        {{"--odd", "-v2"}, cli::EXIT_BAD_OPTION, {}},
    };
    for (const Case& c : cases) {
        cli::CommandLine cl("host", "pass-through");
        uint64_t frames = 0;
        cl.whole("--frames", frames, 1, UINT64_MAX, "frames");
        cl.pass_through();
        std::vector<const char*> argv = {"host"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        testing::internal::CaptureStderr();
        int code = cl.parse(int(argv.size()), argv.data());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code) << err;
        if (code == cli::GO_ON) {
            EXPECT_EQ(cl.rest(), c.rest);
        } else {
            // The text is fixed to --odd, so another refused case would need a message of its own
            // in the table.
            EXPECT_EQ(err, "host: unknown option --odd\n");
        }
    }
}

}  // namespace
