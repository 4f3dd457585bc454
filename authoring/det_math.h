// Deterministic maths for the sample synthesizer: sine, powers of two and a
// noise generator built only from IEEE-exact operations (+, -, x, /, sqrt,
// floor), so every build of the song gives the same bytes whatever the
// host's math library.
#pragma once

#include <cmath>
#include <cstdint>

namespace authoring {

constexpr double PI = 3.14159265358979323846;
constexpr double TWO_PI = 2.0 * PI;
constexpr double LN2 = 0.69314718055994530942;

// sin(x) to about 1e-15 over the reduced range; any x.
inline double det_sin(double x) {
    x -= TWO_PI * std::floor(x / TWO_PI + 0.5);  // -pi .. pi
    if (x > PI / 2) x = PI - x;
    else if (x < -PI / 2) x = -PI - x;
    double x2 = x * x, term = x, sum = x;
    for (int k = 1; k <= 11; ++k) {
        term *= -x2 / double((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

inline double det_cos(double x) { return det_sin(x + PI / 2); }

// 2^x, relative error about 1e-15.
inline double det_exp2(double x) {
    double n = std::floor(x);
    double y = (x - n) * LN2;  // 0 .. ln 2
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 22; ++k) {
        term *= y / double(k);
        sum += term;
    }
    return std::ldexp(sum, int(n));
}

// log2(x) for x > 0, to about 1e-15.
inline double det_log2(double x) {
    int e;
    double m = std::frexp(x, &e);  // 0.5 .. 1
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        --e;
    }
    // ln m = 2 atanh((m - 1) / (m + 1)), |z| < 0.18
    double z = (m - 1.0) / (m + 1.0), z2 = z * z, term = z, sum = z;
    for (int k = 1; k <= 14; ++k) {
        term *= z2;
        sum += term / double(2 * k + 1);
    }
    return double(e) + 2.0 * sum / LN2;
}

// Soft saturation: odd, monotonic, 1 at infinity.
inline double det_soft_clip(double x) { return x / std::sqrt(1.0 + x * x); }

// xorshift32: a fixed sequence for every seed (a seed of 0 is moved off 0).
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [-1, 1).
    double white() { return double(int32_t(next())) / 2147483648.0; }
};

}  // namespace authoring
