// Palette ramps, shade fields to indices, hashing and noise.
#include "image.h"

namespace texgen {

// Builds palettes and noise for the texture generators and turns shade fields into indexed images.
// The noise is layered: hash mixes integers, hash01 scales the result to a fraction, noise blends
// four such lattice values, and fractal sums noise at doubling frequencies. No state is kept, so
// equal arguments give equal results.
std::array<Rgb6, 256> ramp(const std::vector<Stop>& stops) {
    std::array<Rgb6, 256> out{};
    for (int i = 0; i < 256; ++i) {
        double t = i / 255.0;
        // k stops at the last pair, so at least two stops are needed, in ascending order. With
        // stops at 0, 0.2 and 0.5, t = 0.3 takes the second pair and f = 1/3.
        size_t k = 0;
        while (k + 2 < stops.size() && t > stops[k + 1].at) ++k;
        const Stop& a = stops[k];
        const Stop& b = stops[k + 1];
        double f = clamp01((t - a.at) / (b.at - a.at));
        auto mix = [&](uint8_t x, uint8_t y) { return uint8_t(std::lrint(x + (y - x) * f)); };
        out[i] = {mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g), mix(a.colour.b, b.colour.b)};
    }
    return out;
}

Image to_image(const Field& f, const std::array<Rgb6, 256>& palette) {
    Image img;
    img.size = f.size;
    img.palette = palette;
    img.pixels.resize(f.v.size());
    for (size_t i = 0; i < f.v.size(); ++i) img.pixels[i] = uint8_t(std::lrint(clamp01(f.v[i]) * 255));
    return img;
}

uint32_t hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// 24 bits over 2^24: 0 is possible, 1 is not.
double hash01(uint32_t a, uint32_t b, uint32_t c) { return (hash(a, b, c) & 0xFFFFFF) / double(0x1000000); }

double noise(double x, double y, int period, uint32_t seed) {
    double fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    double tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto cell = [&](int cx, int cy) {
        // The second % brings negative cells into range: with period 4, -1 becomes 3.
        cx = ((cx % period) + period) % period;
        cy = ((cy % period) + period) % period;
        return hash01(uint32_t(cx), uint32_t(cy), seed);
    };
    double a = cell(ix, iy), b = cell(ix + 1, iy), c = cell(ix, iy + 1), d = cell(ix + 1, iy + 1);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

double fractal(double x, double y, int size, int period, int octaves, uint32_t seed) {
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        double scale = double(period) / size;
        sum += amp * noise(x * scale, y * scale, period, seed + o * 101);
        norm += amp;
        amp *= 0.5;
        period *= 2;
    }
    // Three octaves weigh 1 + 0.5 + 0.25 = 1.75; dividing by that keeps the sum within 0..1.
    return sum / norm;
}

}  // namespace texgen
