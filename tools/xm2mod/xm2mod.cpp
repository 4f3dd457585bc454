// xm2mod: converts an XM 1.04 file into the player's compact module layout.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "sound/song.h"
#include "sound/xm.h"
#include "tools/xm2mod/file_io.h"

int main(int argc, char** argv) {
    CLI::App app{"Converts an Extended Module (XM 1.04) file into the player's compact module layout."};
    std::string input, output;
    bool quiet = false;
    app.add_option("input", input, "XM file to read")->required();
    app.add_option("output", output, "module file to write")->required();
    app.add_flag("-q,--quiet", quiet, "print no warnings and no summary");
    CLI11_PARSE(app, argc, argv);

    std::vector<uint8_t> xm;
    std::string error;
    if (!tools::read_file(input, xm, error)) {
        std::fprintf(stderr, "xm2mod: %s\n", error.c_str());
        return 1;
    }
    sound::Song song;
    sound::XmReport report;
    bool ok = sound::xm_import(xm.data(), xm.size(), song, report);
    if (!quiet)
        for (const std::string& w : report.warnings) std::fprintf(stderr, "xm2mod: %s: warning: %s\n", input.c_str(), w.c_str());
    if (!ok) {
        std::fprintf(stderr, "xm2mod: %s: %s\n", input.c_str(), report.error.c_str());
        return 1;
    }
    std::vector<uint8_t> module;
    if (!sound::song_write(song, module, error)) {
        std::fprintf(stderr, "xm2mod: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    if (!tools::write_file(output, module, error)) {
        std::fprintf(stderr, "xm2mod: %s\n", error.c_str());
        return 1;
    }
    if (!quiet) {
        size_t samples = 0;
        for (const auto& ins : song.instruments) samples += ins.samples.size();
        std::printf("%s: %zu orders, %zu patterns, %u channels, %zu instruments, %zu samples, %s frequencies, "
                    "%zu bytes\n",
                    output.c_str(), song.orders.size(), song.patterns.size(), song.channel_count,
                    song.instruments.size(), samples,
                    (song.flags & sound::LINEAR_FREQUENCIES) ? "linear" : "period", module.size());
    }
    return 0;
}
