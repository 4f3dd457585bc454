// The viewer's modes over the intro's flight through the embedded world:
// the coverage check, the contact sheet and single frames of the flight.
#pragma once

#include <cstdint>
#include <string>

namespace cli {
class CommandLine;
}

namespace sceneview {

struct FlightOptions {
    bool coverage = false;
    std::string contact_sheet;   // PNG of 24 evenly spaced frames
    int flight_step = -1;        // one frame at this logic step
    std::string dump_uncovered;  // folder for frames that leave pixels uncovered
    bool hash = false;           // print a hash of every frame of the loop
};

void add_flight_options(cli::CommandLine& app, FlightOptions& options);
bool flight_mode_requested(const FlightOptions& options);
// `out`: the PNG of a single flight frame; `stats`: print the loop's frame
// statistics too.
int run_flight_mode(const FlightOptions& options, const std::string& out, uint32_t high_kib, bool stats);

}  // namespace sceneview
