// The sample generators: drums, metal and noise computed at a playback rate,
// and band-limited tonal waves built from harmonics in whole cycles so that
// their loops join without a seam.
#include "authoring/synth.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "authoring/det_math.h"
#include "authoring/notes.h"

namespace authoring {

namespace {

constexpr double C4_RATE = 8363.0;  // Hz a sample plays at for C-4, relative note 0

// Reads a generator's parameters, each at most once, and notes what is wrong.
class Reader {
public:
    Reader(const std::string& generator, const SynthParams& params)
        : generator_(generator), params_(params), used_(params.size(), false) {}

    double number(const char* key, double fallback, double lo, double hi) {
        const std::string* text = find(key);
        if (!text) return fallback;
        double v = 0;
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
        if (ec != std::errc() || end != text->data() + text->size()) {
            fail(std::string(key) + "=" + *text + " is not a number");
            return fallback;
        }
        if (!(v >= lo && v <= hi)) {
            fail(std::string(key) + "=" + *text + " is outside " + show(lo) + ".." + show(hi));
            return fallback;
        }
        return v;
    }

    int integer(const char* key, int fallback, int lo, int hi) {
        double v = number(key, fallback, lo, hi);
        if (v != std::floor(v)) fail(std::string(key) + " must be a whole number");
        return int(v);
    }

    // A period in frames: a power of two.
    int period(const char* key, int fallback) {
        int p = integer(key, fallback, 8, 1024);
        if (p & (p - 1)) fail(std::string(key) + "=" + std::to_string(p) + " is not a power of two");
        return p;
    }

    std::string word(const char* key, const char* fallback, std::initializer_list<const char*> allowed) {
        const std::string* text = find(key);
        if (!text) return fallback;
        for (const char* a : allowed)
            if (*text == a) return *text;
        std::string list;
        for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
        fail(std::string(key) + "=" + *text + " is not one of " + list);
        return fallback;
    }

    // Numbers separated by ':'.
    std::vector<double> list(const char* key, std::vector<double> fallback, double lo, double hi) {
        const std::string* text = find(key);
        if (!text) return fallback;
        std::vector<double> out;
        size_t at = 0;
        while (at <= text->size()) {
            size_t end = text->find(':', at);
            if (end == std::string::npos) end = text->size();
            double v = 0;
            auto [p, ec] = std::from_chars(text->data() + at, text->data() + end, v);
            if (ec != std::errc() || p != text->data() + end || !(v >= lo && v <= hi)) {
                fail(std::string(key) + "=" + *text + " must be numbers " + show(lo) + ".." + show(hi) +
                     " separated by ':'");
                return fallback;
            }
            out.push_back(v);
            at = end + 1;
        }
        return out;
    }

    // A playback rate named by the note that plays the frames as computed.
    int note(const char* key, const char* fallback) {
        const std::string* text = find(key);
        std::string name = text ? *text : fallback;
        int n = parse_note(name);
        if (n < 1 || n > 96) {
            fail(std::string(key) + "=" + name + " is not a note C-0..B-7");
            return NOTE_C4;
        }
        return n;
    }

    void fail(const std::string& what) {
        if (error_.empty()) error_ = what;
    }

    bool finish(std::string& error) {
        for (size_t i = 0; i < params_.size() && error_.empty(); ++i)
            if (!used_[i]) fail("unknown parameter " + params_[i].first);
        if (error_.empty()) return true;
        error = generator_ + ": " + error_;
        return false;
    }

private:
    const std::string* find(const char* key) {
        const std::string* found = nullptr;
        for (size_t i = 0; i < params_.size(); ++i) {
            if (params_[i].first != key) continue;
            if (found) fail(std::string(key) + " given twice");
            found = &params_[i].second;
            used_[i] = true;
        }
        return found;
    }
    static std::string show(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }

    const std::string& generator_;
    const SynthParams& params_;
    std::vector<bool> used_;
    std::string error_;
};

double rate_of(int note) { return C4_RATE * det_exp2(double(note - NOTE_C4) / 12.0); }

// Frames at a rate: written C-4 plays them at the rate of `note`.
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

// One-pole low-pass: y += a (x - y), a from the cut-off frequency.
struct OnePole {
    double a = 1.0, y = 0.0;
    OnePole(double cutoff, double rate) {
        if (cutoff > 0) a = 1.0 - det_exp2(-TWO_PI * cutoff / rate / LN2);
    }
    double low(double x) { return y += a * (x - y); }
    double high(double x) { return x - low(x); }
};

// Gain of harmonic h under a low-pass at harmonic `cutoff` of slope `order`.
double harmonic_gain(double h, double cutoff, int order) {
    double r = h / cutoff, p = 1.0;
    for (int k = 0; k < order; ++k) p *= r * r;
    return 1.0 / std::sqrt(1.0 + p);
}

// a + (b - a) x on a logarithmic scale, for cut-off sweeps.
double log_mix(double a, double b, double x) { return a * det_exp2(x * det_log2(b / a)); }

// Amplitude of harmonic h of a waveform, and the phase it starts at.
struct Harmonic {
    double amplitude, phase;
};
Harmonic wave_harmonic(const std::string& shape, int h, double width) {
    if (shape == "saw") return {1.0 / h, 0.0};
    if (shape == "square") return {(h % 2) ? 1.0 / h : 0.0, 0.0};
    if (shape == "triangle") return {(h % 2) ? (((h / 2) % 2) ? -1.0 : 1.0) / (double(h) * h) : 0.0, 0.0};
    if (shape == "sine") return {h == 1 ? 1.0 : 0.0, 0.0};
    // pulse of duty `width`: (2 / (h pi)) sin(pi h w) cos(h theta - pi h w)
    return {2.0 / (h * PI) * det_sin(PI * h * width), PI / 2 - PI * h * width};
}

// ---- generators computed at a rate ------------------------------------

// Kick and tom: a sine whose pitch falls from pitch0 to pitch1, a decay, a
// click of noise at the start, soft saturation.
void gen_drum(Reader& r, SynthSample& s) {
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
void gen_snare(Reader& r, SynthSample& s) {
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
void gen_metal(Reader& r, SynthSample& s) {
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
    size_t loop_start = loop > 0 ? size_t((length - loop) * rate) : n;
    if (loop > 0 && loop >= length) loop_start = 0;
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
void gen_noise(Reader& r, SynthSample& s) {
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

// ---- tonal generators, in whole cycles ----------------------------------

// A band-limited waveform whose brightness (and level) moves from bright0 to
// bright1 over `sweep` cycles, followed by `loopcycles` cycles at the final
// brightness that loop.
void gen_wave(Reader& r, SynthSample& s) {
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
void gen_supersaw(Reader& r, SynthSample& s) {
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
void gen_pwm(Reader& r, SynthSample& s) {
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
void gen_fm(Reader& r, SynthSample& s) {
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
void gen_chord(Reader& r, SynthSample& s) {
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
                v += (1.0 / h) * harmonic_gain(h * c / root, cutoff, order) * det_sin(h * (c * t + phases[k]));
        }
        s.frames.push_back(v * level);
    }
    s.loop = true;
    s.loop_start = uint32_t(block * size_t(sweep));
    tune_to_period(s, period);
}

using Generator = void (*)(Reader&, SynthSample&);
const std::map<std::string, Generator>& generators() {
    static const std::map<std::string, Generator> table = {
        {"drum", &gen_drum},   {"snare", &gen_snare}, {"metal", &gen_metal}, {"noise", &gen_noise},
        {"wave", &gen_wave},   {"supersaw", &gen_supersaw}, {"pwm", &gen_pwm}, {"fm", &gen_fm},
        {"chord", &gen_chord},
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

bool synthesize(const std::string& generator, const SynthParams& params, SynthSample& out, std::string& error) {
    out = SynthSample{};
    auto it = generators().find(generator);
    if (it == generators().end()) {
        error = "unknown generator " + generator + " (";
        for (size_t i = 0; i < synth_generators().size(); ++i) error += (i ? ", " : "") + synth_generators()[i];
        error += ")";
        return false;
    }
    Reader reader(generator, params);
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
