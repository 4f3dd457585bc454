// A program's command line: options and arguments with checked values, the
// exit codes every program shares, and messages as "NAME: message".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// Exit codes of every program and tool.
constexpr int EXIT_OK = 0;          // done, or --help / --version printed
constexpr int EXIT_FAILED = 1;      // bad input or a failed operation
constexpr int EXIT_BAD_OPTION = 2;  // a bad command line
// What CommandLine::parse returns when the program is to go on.
constexpr int GO_ON = -1;

// Prints "program: message" on standard error.
void print_error(const std::string& program, const std::string& message);
// Prints the message and returns EXIT_FAILED, for `return cli::fail(...)`.
int fail(const std::string& program, const std::string& message);

// The bounds of a real-number option. Values are always finite.
struct Range {
    double min;
    double max;
    bool above_min = false;  // min itself is refused
};

// Options are declared with the variable they fill; parse() checks every
// value and fills the variables. Names are given as "--long" or "-s,--long";
// short names are for flags only. Every value must be non-empty, and an
// option that takes one value may be given once. An option's value follows
// it as "--name=VALUE" or as the next argument; an argument that starts
// with '-' and a letter (another option) is never taken as a value.
class CommandLine {
public:
    CommandLine(std::string program, const std::string& description);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    const std::string& program() const { return program_; }

    // A required argument, in the order declared (a file name, a folder).
    void argument(const std::string& name, std::string& value, const std::string& help);

    void flag(const std::string& names, bool& value, const std::string& help);
    // `value_name` names the value in --help ("DIR", "FILE", "LIST").
    void text(const std::string& names, std::string& value, const std::string& help,
              const std::string& value_name = "TEXT");
    // May be given several times: every value, in order.
    void texts(const std::string& names, std::vector<std::string>& values, const std::string& help,
               const std::string& value_name = "TEXT");
    void choice(const std::string& names, std::string& value, const std::vector<std::string>& choices,
                const std::string& help);

    // Whole numbers from min to max.
    void whole(const std::string& names, int& value, int min, int max, const std::string& help);
    void whole(const std::string& names, uint32_t& value, uint32_t min, uint32_t max,
               const std::string& help);
    void whole(const std::string& names, uint64_t& value, uint64_t min, uint64_t max,
               const std::string& help);

    // Real numbers within the range.
    void number(const std::string& names, double& value, Range range, const std::string& help);
    void number(const std::string& names, float& value, Range range, const std::string& help);
    // `count` numbers separated by commas ("X,Y,Z" for three).
    void numbers(const std::string& names, std::vector<float>& values, size_t count, const std::string& help);

    // `option` may only be given together with `other`.
    void needs(const std::string& option, const std::string& other);
    // `a` and `b` may not be given together.
    void excludes(const std::string& a, const std::string& b);

    // Arguments that are not options of this command line are kept in
    // rest() instead of being refused; so are all arguments after "--".
    void pass_through();

    // Parses and checks the command line. Returns GO_ON when the program is
    // to go on, EXIT_OK after printing --help or --version, or
    // EXIT_BAD_OPTION after printing what is wrong.
    int parse(int argc, const char* const* argv);
    int parse(int argc, char** argv) { return parse(argc, const_cast<const char* const*>(argv)); }

    // Whether the option (by any of its names) was on the command line.
    bool given(const std::string& name) const;
    // The arguments pass_through() kept, in order.
    const std::vector<std::string>& rest() const;
    // For a check after parse(): prints the message, returns EXIT_BAD_OPTION.
    int refuse(const std::string& message) const;

    std::string help() const;

    struct Impl;

private:
    std::string program_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cli
