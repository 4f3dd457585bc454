// xm2mod: converts an XM 1.04 file into the player's compact module layout.
#include <cstdio>

#include "authoring/song.h"
#include "authoring/xm.h"
#include "cli/command_line.h"
#include "cli/files.h"

// The whole conversion happens in memory, and the output path is handed to write_file only once
// import and song_write have succeeded. A rejected input therefore leaves an existing output file
// as it was.
int main(int argc, char** argv) {
    cli::CommandLine cl(
        "xm2mod", "Converts an Extended Module (XM 1.04) file into the player's compact module layout.");
    std::string input, output;
    bool quiet = false;
    cl.argument("input", input, "XM file to read");
    cl.argument("output", output, "module file to write");
    cl.flag("-q,--quiet", quiet, "print no warnings and no summary");
    // Any code but GO_ON ends the run here and becomes the exit status.
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    std::vector<uint8_t> xm;
    std::string error;
    if (!cli::read_file(input, xm, error)) return cli::fail(cl.program(), error);
    authoring::Song song;
    authoring::XmReport report;
    bool ok = authoring::xm_import(xm.data(), xm.size(), song, report);
    // Warnings are printed before ok is tested, so a failed import still shows what led up to it.
    // The quiet flag hides these but not the errors.
    if (!quiet)
        for (const std::string& w : report.warnings)
            cli::print_error(cl.program(), input + ": warning: " + w);
    if (!ok) return cli::fail(cl.program(), input + ": " + report.error);
    std::vector<uint8_t> module;
    if (!authoring::song_write(song, module, error)) return cli::fail(cl.program(), input + ": " + error);
    if (!cli::write_file(output, module, error)) return cli::fail(cl.program(), error);
    // Reached only after the write succeeded, so the summary never describes a file that was not
    // written.
    if (!quiet) {
        size_t samples = 0;
        // Samples belong to instruments, so the total is a sum: instruments with 2, 0 and 3
        // samples report 5.
        for (const auto& ins : song.instruments) samples += ins.samples.size();
        std::printf(
            "%s: %zu orders, %zu patterns, %u channels, %zu instruments, %zu samples, %s frequencies, "
            "%zu bytes\n",
            output.c_str(), song.orders.size(), song.patterns.size(), song.channel_count,
            song.instruments.size(), samples, (song.flags & sound::LINEAR_FREQUENCIES) ? "linear" : "period",
            module.size());
    }
    return cli::EXIT_OK;
}
