// Meshes as the scene builder makes them: vertices with texel coordinates,
// oriented triangles with a texture each, and the primitives of the world.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace scenebuild {

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline V3 operator*(double k, V3 a) { return a * k; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 normalized(V3 a) { return a * (1.0 / length(a)); }
inline V3 lerp(V3 a, V3 b, double t) { return a + (b - a) * t; }

// A point of a mesh with its texel coordinates: s across, t down the image,
// in texels of the object's texture (the file stores s / (w - 1) and
// -t / (h - 1)).
struct Point {
    V3 p;
    double s = 0, t = 0;
};

struct Triangle {
    uint16_t a, b, c;
    int texture;  // index into the scene's texture names
};

struct Mesh {
    std::string name;
    std::vector<Point> points;
    std::vector<Triangle> faces;
    int texture = 0;  // the texture of add_* calls

    uint16_t add_point(V3 p, double s = 0, double t = 0);
    // Adds a triangle whose face normal (b - a) × (c - a) points to the side
    // `toward` lies on.
    void add_triangle_facing(uint16_t a, uint16_t b, uint16_t c, V3 toward);
    // Adds a triangle whose face normal points along `normal`.
    void add_triangle_along(uint16_t a, uint16_t b, uint16_t c, V3 normal);
    // Two triangles over the quad a b c d (in order around it), normal along `normal`.
    void add_quad_along(uint16_t a, uint16_t b, uint16_t c, uint16_t d, V3 normal);
    void append(const Mesh& other);
};

// A bilinear patch p00 p10 p01 p11 cut into nu × nv quads with its own
// (nu + 1)(nv + 1) points, seen from the side of `normal`. Texel
// coordinates run linearly from (s0, t0) at p00 to (s1, t1) at p11.
void add_grid(Mesh& m, V3 p00, V3 p10, V3 p01, V3 p11, int nu, int nv, V3 normal, double s0, double t0,
              double s1, double t1);

// A closed box seen from outside, one set of four points per side (24 points,
// 12 faces). `density` is texels per world unit on every side.
void add_box(Mesh& m, V3 centre, V3 axis_u, V3 axis_v, V3 axis_w, V3 half, double density,
             double s_offset = 0);

// Texel scale: how many texels of the texture one world unit spans.
struct Texturing {
    double density;
};

}  // namespace scenebuild
