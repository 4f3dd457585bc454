// The sample synthesizer: every sample of the song is computed at build
// time by one of a few generators from the parameters its instrument names
// in the song text. The results depend on nothing but those parameters.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace authoring {

// A generator's parameters as written: key and the text after '='.
using SynthParams = std::vector<std::pair<std::string, std::string>>;

struct SynthSample {
    std::vector<double> frames;  // -1 .. 1, peak normalised to 1
    bool loop = false;
    uint32_t loop_start = 0;
    // The pitch correction that makes a written note sound as named (tonal
    // generators) or a written C-4 play the frames at the generator's rate.
    int relative_note = 0;
    int finetune = 0;  // 1/64 semitone
};

// Runs `generator` with `params`; false with a message for an unknown
// generator or parameter, or a value out of its range.
bool synthesize(const std::string& generator, const SynthParams& params, SynthSample& out,
                std::string& error);

// The generators' names, for messages.
const std::vector<std::string>& synth_generators();

}  // namespace authoring
