// Texture images as the generators make them: a shade per texel (0..1) that
// picks an entry of the image's own 6-bit palette ramp.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace texgen {

struct Rgb6 {
    uint8_t r, g, b;  // 0..63
};

// A ramp through colour stops at positions 0..1, 256 entries.
struct Stop {
    double at;
    Rgb6 colour;
};
std::array<Rgb6, 256> ramp(const std::vector<Stop>& stops);

struct Image {
    int size = 0;  // square
    std::vector<uint8_t> pixels;
    std::array<Rgb6, 256> palette{};
};

// A shade field of size × size, made into palette indices.
struct Field {
    int size;
    std::vector<double> v;
    explicit Field(int n) : size(n), v(size_t(n) * n, 0) {}
    double& at(int x, int y) { return v[size_t(wrap(y)) * size + wrap(x)]; }
    double at(int x, int y) const { return v[size_t(wrap(y)) * size + wrap(x)]; }
    int wrap(int i) const { return ((i % size) + size) % size; }
};
Image to_image(const Field& f, const std::array<Rgb6, 256>& palette);

// Deterministic hashing and tileable value noise: `period` lattice cells
// across the image, smooth between them.
uint32_t hash(uint32_t a, uint32_t b = 0, uint32_t c = 0);
double hash01(uint32_t a, uint32_t b = 0, uint32_t c = 0);
double noise(double x, double y, int period, uint32_t seed);
// Sum of octaves of noise starting at `period` cells per tile, each half as strong.
double fractal(double x, double y, int size, int period, int octaves, uint32_t seed);

inline double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
inline double smooth(double e0, double e1, double x) {
    double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// The nine textures of the world, in the order the scene names them.
Image make_screen_placeholder();
Image make_blocks();
Image make_flags();
Image make_ribs();
Image make_grate();
Image make_drum();
Image make_panels();
Image make_mural();
Image make_core();

}  // namespace texgen
