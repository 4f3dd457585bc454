// A preview render of a module for listening and for setting levels: the
// replay engine runs tick by tick on a driver of its own, and each tick's
// channels are mixed with the Sound Blaster mixer's arithmetic for one of its
// output forms (volume and pan laws, master volume, interpolation, clipping).
// It is not the program's mixer: no ring buffer, no scheduling, whole ticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

enum class MixForm { Stereo16, Stereo8, Mono8 };

struct PreviewOptions {
    MixForm form = MixForm::Stereo16;
    uint32_t rate = 44'100;               // output frames per second
    uint32_t master_volume = 13;          // as the program sets it
    int32_t global_volume = 63;           // as the program starts the music
    double seconds = 0;                   // 0: once through the orders
    uint32_t channel_mask = 0xFFFF'FFFF;  // channels mixed (bit n: channel n)
};

struct PreviewResult {
    std::vector<int16_t> frames;  // interleaved left, right
    uint64_t clipped = 0;         // output values that hit the limits of the form
    double seconds = 0;
    // For setting levels: per order position, the output frames mixed and
    // each channel's sum of squares on its own (both sides, in output
    // units of 1/32,768 full scale).
    std::vector<uint64_t> position_frames;
    std::vector<std::vector<double>> position_channel_energy;
};

// A table of each channel's RMS level per order position, in dBFS.
std::string levels_table(const PreviewResult& result, uint32_t channels);

// Renders the module (checked first); false with a message when it is not
// a valid module.
bool render_preview(const std::vector<uint8_t>& module, const PreviewOptions& options, PreviewResult& result,
                    std::string& error);

// Writes 16-bit stereo frames as a WAV file, whole or not at all (cli::write_file).
bool write_wav(const std::string& path, const std::vector<int16_t>& frames, uint32_t rate,
               std::string& error);

}  // namespace authoring
