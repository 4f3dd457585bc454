// The synthesizer's inner parts, shared by its generator files: the reader
// of a generator's parameters, tuning, filters and harmonic helpers.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/det_math.h"
#include "authoring/notes.h"
#include "authoring/synth.h"

namespace authoring {

constexpr double C4_RATE = 8363.0;  // Hz a sample plays at for C-4, relative note 0

// Reads a generator's parameters, each at most once, and notes what is wrong.
class SynthReader {
public:
    SynthReader(const std::string& generator, const SynthParams& params)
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

// The rate at which a written note plays a sample tuned to C-4.
double rate_of(int note);

// Frames at a rate: written C-4 plays them at the rate of `note`.
void tune_to_rate(SynthSample& s, int note);

// Tuning for frames in cycles of `period` frames (a power of two).
void tune_to_period(SynthSample& s, int period);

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
double harmonic_gain(double h, double cutoff, int order);

// a + (b - a) x on a logarithmic scale, for cut-off sweeps.
double log_mix(double a, double b, double x);

// Amplitude of harmonic h of a waveform (saw, square, triangle, sine, pulse
// of duty `width`), and the phase it starts at.
struct Harmonic {
    double amplitude, phase;
};
Harmonic wave_harmonic(const std::string& shape, int h, double width);

// The generators.
void gen_drum(SynthReader& r, SynthSample& s);
void gen_snare(SynthReader& r, SynthSample& s);
void gen_metal(SynthReader& r, SynthSample& s);
void gen_noise(SynthReader& r, SynthSample& s);
void gen_wave(SynthReader& r, SynthSample& s);
void gen_supersaw(SynthReader& r, SynthSample& s);
void gen_pwm(SynthReader& r, SynthSample& s);
void gen_fm(SynthReader& r, SynthSample& s);
void gen_chord(SynthReader& r, SynthSample& s);

}  // namespace authoring
