// The sample synthesizer: the table of generators, the tuning they share,
// and the normalisation of what they make.
#include "authoring/synth.h"

#include <algorithm>
#include <map>

#include "authoring/synth_internal.h"

namespace authoring {

double rate_of(int note) { return C4_RATE * det_exp2(double(note - NOTE_C4) / 12.0); }

void tune_to_rate(SynthSample& s, int note) {
    s.relative_note = note - NOTE_C4;
    s.finetune = 0;
}

// One cycle of `period` frames played at C-4 sounds 8,363 / period Hz: 32
// frames give C-4 1.9 cents flat, so a finetune of +1 and a relative note
// of 12 per doubling make written notes sound at concert pitch.
void tune_to_period(SynthSample& s, int period) {
    int octaves = 0;
    for (int p = period; p > 32; p /= 2) ++octaves;
    for (int p = period; p < 32; p *= 2) --octaves;
    s.relative_note = 12 * octaves;
    s.finetune = 1;
}

double harmonic_gain(double h, double cutoff, int order) {
    double r = h / cutoff, p = 1.0;
    for (int k = 0; k < order; ++k) p *= r * r;
    return 1.0 / std::sqrt(1.0 + p);
}

double log_mix(double a, double b, double x) { return a * det_exp2(x * det_log2(b / a)); }

namespace {

using Generator = void (*)(SynthReader&, SynthSample&);
const std::map<std::string, Generator>& generators() {
    static const std::map<std::string, Generator> table = {
        {"drum", &gen_drum},   {"snare", &gen_snare}, {"metal", &gen_metal},
        {"noise", &gen_noise}, {"wave", &gen_wave},   {"supersaw", &gen_supersaw},
        {"pwm", &gen_pwm},     {"fm", &gen_fm},       {"chord", &gen_chord},
    };
    return table;
}

}  // namespace

const std::vector<std::string>& synth_generators() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& [name, g] : generators()) v.push_back(name);
        return v;
    }();
    return names;
}

bool synthesize(const std::string& generator, const SynthParams& params, SynthSample& out,
                std::string& error) {
    out = SynthSample{};
    auto it = generators().find(generator);
    if (it == generators().end()) {
        error = "unknown generator " + generator + " (";
        for (size_t i = 0; i < synth_generators().size(); ++i)
            error += (i ? ", " : "") + synth_generators()[i];
        error += ")";
        return false;
    }
    SynthReader reader(generator, params);
    it->second(reader, out);
    if (!reader.finish(error)) return false;
    if (out.frames.empty()) {
        error = generator + ": no frames";
        return false;
    }
    double peak = 0;
    for (double v : out.frames) peak = std::max(peak, std::fabs(v));
    if (peak > 0)
        for (double& v : out.frames) v /= peak;
    return true;
}

}  // namespace authoring
