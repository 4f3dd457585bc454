// The generators computed at a playback rate: drums, snares, metal and
// noise.
#include "authoring/synth_internal.h"

namespace authoring {

// Kick and tom: a sine whose pitch falls from pitch0 to pitch1, a decay, a
// click of noise at the start, soft saturation.
void gen_drum(SynthReader& r, SynthSample& s) {
    int note = r.note("rate", "C-5");
    double rate = rate_of(note);
    double length = r.number("length", 0.3, 0.01, 3.0);
    double p0 = r.number("pitch0", 180, 10, 5000), p1 = r.number("pitch1", 50, 10, 5000);
    double sweep = r.number("sweep", 0.03, 0.0005, 2.0);
    double decay = r.number("decay", 0.1, 0.001, 3.0);
    double click = r.number("click", 0.3, 0, 4);
    double noise_level = r.number("noise", 0, 0, 4);
    double drive = r.number("drive", 1.5, 0.1, 20);
    double tail = r.number("tail", 0.02, 0, 1);
    uint32_t seed = uint32_t(r.integer("seed", 1, 0, 1 << 30));
    Noise noise(seed);
    OnePole click_filter(6000, rate);
    size_t n = size_t(length * rate);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        double f = p1 + (p0 - p1) * det_exp2(-t / sweep);
        double amp = det_exp2(-t / decay);
        double v = det_sin(phase) * amp;
        phase += TWO_PI * f / rate;
        double w = noise.white();
        v += click * click_filter.low(w) * det_exp2(-t / 0.0015);
        v += noise_level * w * amp * 0.5;
        v = det_soft_clip(drive * v);
        if (t > length - tail) v *= (length - t) / tail;
        s.frames.push_back(v);
    }
    tune_to_rate(s, note);
}

// Snare: two falling tones and band-passed noise, each with its own decay,
// and a short snap at the start.
void gen_snare(SynthReader& r, SynthSample& s) {
    int note = r.note("rate", "G-5");
    double rate = rate_of(note);
    double length = r.number("length", 0.25, 0.01, 3.0);
    double tone1 = r.number("tone", 185, 20, 5000), tone2 = r.number("tone2", 330, 20, 5000);
    double tone_decay = r.number("tonedecay", 0.05, 0.001, 2);
    double noise_level = r.number("noise", 1.0, 0, 4);
    double noise_decay = r.number("noisedecay", 0.07, 0.001, 2);
    double hp = r.number("hp", 1200, 0, 20000), lp = r.number("lp", 9000, 0, 20000);
    double snap = r.number("snap", 0.5, 0, 4);
    double drive = r.number("drive", 1.2, 0.1, 20);
    double tail = r.number("tail", 0.02, 0, 1);
    Noise noise(uint32_t(r.integer("seed", 2, 0, 1 << 30)));
    OnePole high(hp, rate), low(lp, rate);
    size_t n = size_t(length * rate);
    double ph1 = 0, ph2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        double bend = 1.0 + 0.4 * det_exp2(-t / 0.008);
        ph1 += TWO_PI * tone1 * bend / rate;
        ph2 += TWO_PI * tone2 * bend / rate;
        double body = (det_sin(ph1) + 0.6 * det_sin(ph2)) * det_exp2(-t / tone_decay);
        double w = noise.white();
        double hiss = low.low(high.high(w)) * det_exp2(-t / noise_decay);
        double v = 0.6 * body + noise_level * hiss + snap * w * det_exp2(-t / 0.002);
        v = det_soft_clip(drive * v);
        if (t > length - tail) v *= (length - t) / tail;
        s.frames.push_back(v);
    }
    tune_to_rate(s, note);
}

// Hats and cymbals: six square waves at inharmonic ratios mixed with noise,
// high-passed and low-passed, decaying, saturated by `drive`. With `loop` (seconds) the last part
// keeps the level the decay reached there and loops, so that the
// instrument's volume envelope carries the decay on.
void gen_metal(SynthReader& r, SynthSample& s) {
    static constexpr double RATIOS[6] = {1.0, 1.4827, 1.8003, 2.5460, 2.6303, 3.8967};
    int note = r.note("rate", "C-6");
    double rate = rate_of(note);
    double length = r.number("length", 0.08, 0.005, 3.0);
    double base = r.number("base", 410, 20, 8000);
    double noise_level = r.number("noise", 0.5, 0, 1);
    double hp = r.number("hp", 7000, 0, 20000), lp = r.number("lp", 16000, 0, 20000);
    double decay = r.number("decay", 0.03, 0.001, 4);
    double loop = r.number("loop", 0, 0, 2);
    double tail = r.number("tail", 0.005, 0, 1);
    double drive = r.number("drive", 1.0, 0.1, 20);
    Noise noise(uint32_t(r.integer("seed", 3, 0, 1 << 30)));
    OnePole high1(hp, rate), high2(hp, rate), low(lp, rate);
    size_t n = size_t(length * rate);
    // A loop as long as the sample or longer loops the whole of it.
    size_t loop_start = n;
    if (loop > 0) loop_start = loop < length ? size_t((length - loop) * rate) : 0;
    double phases[6] = {0.0, 0.13, 0.41, 0.27, 0.77, 0.59};
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        double sq = 0;
        for (int k = 0; k < 6; ++k) {
            phases[k] += base * RATIOS[k] / rate;
            phases[k] -= std::floor(phases[k]);
            sq += phases[k] < 0.5 ? 1.0 : -1.0;
        }
        double v = (1.0 - noise_level) * sq / 6.0 + noise_level * noise.white();
        v = low.low(high2.high(high1.high(v)));
        double tt = i < loop_start ? t : double(loop_start) / rate;
        v = det_soft_clip(drive * v * det_exp2(-tt / decay));
        if (loop <= 0 && t > length - tail) v *= (length - t) / tail;
        s.frames.push_back(v);
    }
    if (loop > 0) {
        s.loop = true;
        s.loop_start = uint32_t(loop_start);
    }
    tune_to_rate(s, note);
}

// Noise for sweeps and risers: filtered white noise, looping as a whole.
void gen_noise(SynthReader& r, SynthSample& s) {
    int note = r.note("rate", "C-6");
    double rate = rate_of(note);
    double length = r.number("length", 0.06, 0.001, 3.0);
    double hp = r.number("hp", 0, 0, 20000), lp = r.number("lp", 0, 0, 20000);
    bool loop = r.integer("loop", 1, 0, 1) != 0;
    Noise noise(uint32_t(r.integer("seed", 4, 0, 1 << 30)));
    OnePole high(hp, rate), low(lp, rate);
    size_t n = size_t(length * rate);
    for (size_t i = 0; i < n; ++i) {
        double v = noise.white();
        if (hp > 0) v = high.high(v);
        if (lp > 0) v = low.low(v);
        s.frames.push_back(v);
    }
    s.loop = loop;
    s.loop_start = 0;
    tune_to_rate(s, note);
}

}  // namespace authoring
