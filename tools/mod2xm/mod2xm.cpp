// mod2xm: exports a module in the player's compact layout as an XM 1.04 file.
#include <cstdio>

#include "authoring/song.h"
#include "authoring/xm.h"
#include "cli/command_line.h"
#include "cli/files.h"

// Reads the input, parses it into a song, converts that in memory and writes the output last, so a
// failure in any earlier step ends the run before the output file is written.
int main(int argc, char** argv) {
    cli::CommandLine cl(
        "mod2xm", "Exports a module in the player's compact layout as an Extended Module (XM 1.04) file.");
    std::string input, output, title;
    bool quiet = false;
    cl.argument("input", input, "module file to read");
    cl.argument("output", output, "XM file to write");
    cl.text("--title", title, "song title stored in the XM header (20 characters)");
    cl.flag("-q,--quiet", quiet, "print no warnings");
    // Any value but GO_ON becomes the exit code here, before a file is read.
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    std::vector<uint8_t> module;
    std::string error;
    if (!cli::read_file(input, module, error)) return cli::fail(cl.program(), error);
    authoring::Song song;
    sound::ModuleCheck check;
    if (!authoring::song_read(module.data(), module.size(), song, check)) {
        return cli::fail(cl.program(), input + ": not a valid module: " + check.message);
    }
    std::vector<uint8_t> xm;
    authoring::XmReport report;
    // The result is kept rather than tested at once, so that a failed export still prints its
    // warnings ahead of the error.
    bool ok = authoring::xm_export(song, title, xm, report);
    if (!quiet)
        for (const std::string& w : report.warnings)
            cli::print_error(cl.program(), input + ": warning: " + w);
    // Outside the --quiet test: that flag drops warnings, not this error.
    if (!ok) return cli::fail(cl.program(), input + ": " + report.error);
    if (!cli::write_file(output, xm, error)) return cli::fail(cl.program(), error);
    return cli::EXIT_OK;
}
