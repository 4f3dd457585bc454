// mod2xm: exports a module in the player's compact layout as an XM 1.04 file.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "sound/song.h"
#include "sound/xm.h"
#include "tools/xm2mod/file_io.h"

int main(int argc, char** argv) {
    CLI::App app{"Exports a module in the player's compact layout as an Extended Module (XM 1.04) file."};
    std::string input, output, title;
    bool quiet = false;
    app.add_option("input", input, "module file to read")->required();
    app.add_option("output", output, "XM file to write")->required();
    app.add_option("--title", title, "song title stored in the XM header (20 characters)");
    app.add_flag("-q,--quiet", quiet, "print no warnings");
    CLI11_PARSE(app, argc, argv);

    std::vector<uint8_t> module;
    std::string error;
    if (!tools::read_file(input, module, error)) {
        std::fprintf(stderr, "mod2xm: %s\n", error.c_str());
        return 1;
    }
    sound::Song song;
    sound::ModuleCheck check;
    if (!sound::song_read(module.data(), module.size(), song, check)) {
        std::fprintf(stderr, "mod2xm: %s: not a valid module: %s\n", input.c_str(), check.message);
        return 1;
    }
    std::vector<uint8_t> xm;
    sound::XmReport report;
    bool ok = sound::xm_export(song, title, xm, report);
    if (!quiet)
        for (const std::string& w : report.warnings) std::fprintf(stderr, "mod2xm: %s: warning: %s\n", input.c_str(), w.c_str());
    if (!ok) {
        std::fprintf(stderr, "mod2xm: %s: %s\n", input.c_str(), report.error.c_str());
        return 1;
    }
    if (!tools::write_file(output, xm, error)) {
        std::fprintf(stderr, "mod2xm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
