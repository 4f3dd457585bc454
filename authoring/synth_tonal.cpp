// The tonal generators: band-limited waveforms built from harmonics in whole
// cycles, so that their loops join without a seam.
#include <algorithm>

#include "authoring/synth_internal.h"

namespace authoring {

Harmonic wave_harmonic(const std::string& shape, int h, double width) {
    if (shape == "saw") return {1.0 / h, 0.0};
    if (shape == "square") return {(h % 2) ? 1.0 / h : 0.0, 0.0};
    if (shape == "triangle") return {(h % 2) ? (((h / 2) % 2) ? -1.0 : 1.0) / (double(h) * h) : 0.0, 0.0};
    if (shape == "sine") return {h == 1 ? 1.0 : 0.0, 0.0};
    // pulse of duty `width`: (2 / (h pi)) sin(pi h w) cos(h theta - pi h w)
    return {2.0 / (h * PI) * det_sin(PI * h * width), PI / 2 - PI * h * width};
}

// A band-limited waveform whose brightness (and level) moves from bright0 to
// bright1 over `sweep` cycles, followed by `loopcycles` cycles at the final
// brightness that loop.
void gen_wave(SynthReader& r, SynthSample& s) {
    std::string shape = r.word("shape", "saw", {"saw", "square", "triangle", "sine", "pulse"});
    double width = r.number("width", 0.5, 0.01, 0.99);
    int period = r.period("period", 64);
    int sweep = r.integer("sweep", 0, 0, 4096);
    int loop_cycles = r.integer("loopcycles", 1, 1, 256);
    double bright0 = r.number("bright0", period / 2.0, 0.25, 512);
    double bright1 = r.number("bright1", bright0, 0.25, 512);
    int order = r.integer("order", 2, 1, 8);
    double level1 = r.number("level1", 1.0, 0, 1);
    int top = period / 2 - 1;
    size_t n = size_t(period) * size_t(sweep + loop_cycles);
    std::vector<Harmonic> hs;
    for (int h = 1; h <= top; ++h) hs.push_back(wave_harmonic(shape, h, width));
    for (size_t i = 0; i < n; ++i) {
        double x = sweep > 0 ? std::min(double(i) / double(period * sweep), 1.0) : 1.0;
        double cutoff = log_mix(bright0, bright1, x);
        double level = 1.0 + (level1 - 1.0) * x;
        double theta = TWO_PI * double(i % size_t(period)) / period;
        double v = 0;
        for (int h = 1; h <= top; ++h) {
            const Harmonic& k = hs[size_t(h - 1)];
            if (k.amplitude == 0) continue;
            v += k.amplitude * harmonic_gain(h, cutoff, order) * det_sin(h * theta + k.phase);
        }
        s.frames.push_back(v * level);
    }
    s.loop = true;
    s.loop_start = uint32_t(size_t(period) * size_t(sweep));
    tune_to_period(s, period);
}

// Detuned voices in one loop: voice k runs cycles + (k - middle) x spread
// whole cycles over the loop of period x cycles frames, so the beating
// between them repeats exactly. `formants` (Hz, ':'-separated) shape the
// harmonics as a vowel sung at `nominal` Hz.
void gen_supersaw(SynthReader& r, SynthSample& s) {
    std::string shape = r.word("shape", "saw", {"saw", "square", "formant"});
    int period = r.period("period", 64);
    int cycles = r.integer("cycles", 64, 4, 1024);
    int voices = r.integer("voices", 5, 1, 9);
    int spread = r.integer("spread", 1, 0, 16);
    double bright = r.number("bright", period / 2.0, 0.25, 512);
    int order = r.integer("order", 2, 1, 8);
    double side = r.number("side", 0.7, 0, 1);
    std::vector<double> formants = r.list("formants", {700, 1220, 2600}, 50, 10000);
    double nominal = r.number("nominal", 220, 20, 4000);
    double bandwidth = r.number("bandwidth", 140, 10, 4000);
    Noise noise(uint32_t(r.integer("seed", 5, 0, 1 << 30)));
    if (voices % 2 == 0) voices += 1;
    size_t n = size_t(period) * size_t(cycles);
    double half_loop = double(n) / 2.0;
    struct Partial {
        double cycles_per_loop, amplitude, phase;
    };
    std::vector<Partial> partials;
    int middle = voices / 2;
    for (int v = 0; v < voices; ++v) {
        int c = cycles + (v - middle) * spread;
        double weight = v == middle ? 1.0 : side;
        double phase = TWO_PI * (noise.white() * 0.5 + 0.5);
        for (int h = 1; double(h) * c < half_loop; ++h) {
            double a;
            if (shape == "saw") a = 1.0 / h;
            else if (shape == "square") a = (h % 2) ? 1.0 / h : 0.0;
            else {
                double f = h * nominal;
                a = 0.05 / h;
                double g = 1.0;
                for (double fk : formants) {
                    double d = (f - fk) / bandwidth;
                    a += g * det_exp2(-d * d / LN2);
                    g *= 0.5;
                }
                a /= std::sqrt(double(h));
            }
            a *= weight * harmonic_gain(h * double(c) / cycles, bright, order);
            if (a != 0) partials.push_back({double(h) * c, a, h * phase});
        }
    }
    for (size_t i = 0; i < n; ++i) {
        double x = TWO_PI * double(i) / double(n);
        double v = 0;
        for (const Partial& p : partials) v += p.amplitude * det_sin(p.cycles_per_loop * x + p.phase);
        s.frames.push_back(v);
    }
    s.loop = true;
    s.loop_start = 0;
    tune_to_period(s, period);
}

// Pulse-width modulation: a band-limited pulse whose duty moves from width0
// to width1 and back once over the loop of period x cycles frames.
void gen_pwm(SynthReader& r, SynthSample& s) {
    int period = r.period("period", 32);
    int cycles = r.integer("cycles", 64, 1, 1024);
    double w0 = r.number("width0", 0.12, 0.01, 0.99), w1 = r.number("width1", 0.5, 0.01, 0.99);
    double bright = r.number("bright", period / 2.0, 0.25, 512);
    int order = r.integer("order", 2, 1, 8);
    int top = period / 2 - 1;
    size_t n = size_t(period) * size_t(cycles);
    for (size_t i = 0; i < n; ++i) {
        double w = w0 + (w1 - w0) * (1.0 - det_cos(TWO_PI * double(i) / double(n))) / 2.0;
        double theta = TWO_PI * double(i % size_t(period)) / period;
        double v = 0;
        for (int h = 1; h <= top; ++h) {
            Harmonic k = wave_harmonic("pulse", h, w);
            v += k.amplitude * harmonic_gain(h, bright, order) * det_sin(h * theta + k.phase);
        }
        s.frames.push_back(v);
    }
    s.loop = true;
    s.loop_start = 0;
    tune_to_period(s, period);
}

// Two-operator phase modulation with a whole-number ratio: the index falls
// from index0 to index1 over `sweep` cycles, then `loopcycles` cycles loop.
void gen_fm(SynthReader& r, SynthSample& s) {
    int period = r.period("period", 64);
    int ratio = r.integer("ratio", 2, 1, 16);
    double i0 = r.number("index0", 3, 0, 20), i1 = r.number("index1", 0.5, 0, 20);
    int sweep = r.integer("sweep", 32, 0, 4096);
    int loop_cycles = r.integer("loopcycles", 1, 1, 256);
    double level1 = r.number("level1", 1.0, 0, 1);
    double curve = r.number("curve", 3, 0.1, 20);
    size_t n = size_t(period) * size_t(sweep + loop_cycles);
    for (size_t i = 0; i < n; ++i) {
        double x = sweep > 0 ? std::min(double(i) / double(period * sweep), 1.0) : 1.0;
        double fall = (det_exp2(-curve * x) - det_exp2(-curve)) / (1.0 - det_exp2(-curve));
        double index = i1 + (i0 - i1) * fall;
        double level = 1.0 + (level1 - 1.0) * x;
        double theta = TWO_PI * double(i % size_t(period)) / period;
        s.frames.push_back(level * det_sin(theta + index * det_sin(ratio * theta)));
    }
    s.loop = true;
    s.loop_start = uint32_t(size_t(period) * size_t(sweep));
    tune_to_period(s, period);
}

// A chord in one sample: voices of `ratios` whole cycles per block of
// period x ratios[0] frames (10:12:15 is a minor triad over the root), saws
// whose brightness moves from bright0 to bright1 over `sweep` blocks; the
// last `loopblocks` blocks loop.
void gen_chord(SynthReader& r, SynthSample& s) {
    int period = r.period("period", 32);
    std::vector<double> ratios = r.list("ratios", {10, 12, 15}, 1, 64);
    int sweep = r.integer("sweep", 8, 0, 1024);
    int loop_blocks = r.integer("loopblocks", 1, 1, 64);
    double bright0 = r.number("bright0", period / 2.0, 0.25, 512);
    double bright1 = r.number("bright1", bright0, 0.25, 512);
    int order = r.integer("order", 2, 1, 8);
    double level1 = r.number("level1", 1.0, 0, 1);
    for (double q : ratios)
        if (q != std::floor(q)) r.fail("ratios must be whole numbers");
    double root = ratios.empty() ? 1 : ratios[0];
    size_t block = size_t(period) * size_t(root);
    size_t n = block * size_t(sweep + loop_blocks);
    std::vector<double> phases;
    for (size_t k = 0; k < ratios.size(); ++k) phases.push_back(0.7 * double(k));
    for (size_t i = 0; i < n; ++i) {
        double x = sweep > 0 ? std::min(double(i) / double(block * sweep), 1.0) : 1.0;
        double cutoff = log_mix(bright0, bright1, x);
        double level = 1.0 + (level1 - 1.0) * x;
        double t = TWO_PI * double(i % block) / double(block);
        double v = 0;
        for (size_t k = 0; k < ratios.size(); ++k) {
            double c = ratios[k];
            for (int h = 1; h * c < double(block) / 2.0; ++h)
                v +=
                    (1.0 / h) * harmonic_gain(h * c / root, cutoff, order) * det_sin(h * (c * t + phases[k]));
        }
        s.frames.push_back(v * level);
    }
    s.loop = true;
    s.loop_start = uint32_t(block * size_t(sweep));
    tune_to_period(s, period);
}

}  // namespace authoring
