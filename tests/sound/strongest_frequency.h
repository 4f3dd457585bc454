// The frequency of a stretch of sound, for tests that check pitch: the
// strongest one, and the one its zero crossings give.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace sound_test {

// Frequency in Hz of the largest bin of a Hann-windowed FFT of the first
// power of two of `samples` (at `rate`), refined by a parabola through the
// bin and its neighbours.
inline double spectral_peak(const std::vector<double>& samples, double rate) {
    size_t n = 1;
    while (n * 2 <= samples.size()) n *= 2;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = samples[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    double l = std::abs(a[best - 1]), c = std::abs(a[best]), r = std::abs(a[best + 1]);
    double shift = (l - 2 * c + r) != 0 ? 0.5 * (l - r) / (l - 2 * c + r) : 0;
    return (double(best) + shift) * rate / double(n);
}

// Frequency from the rising zero crossings, interpolated between frames.
inline double zero_crossing_hz(const std::vector<int16_t>& s, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return double(crossings - 1) / (last - first) * rate;
}

}  // namespace sound_test
