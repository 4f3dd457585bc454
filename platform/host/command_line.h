// Parsing a program's command line with CLI11, with this project's exit codes.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>

namespace platform::host {

// -1: go on; 0: --help was printed; 2: a bad option, with its message printed.
inline int parse_command_line(CLI::App& app, int argc, char** argv, const char* program) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", app.help().c_str());
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\nRun with --help for the options.\n", program, e.what());
        return 2;
    }
    return -1;
}

}  // namespace platform::host
