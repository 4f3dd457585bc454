// Vector, matrix and camera maths, and the table-driven inverse square root.
#include "engine/vector_math.h"

#include <bit>
#include <cmath>

namespace engine {

std::array<uint32_t, INV_SQRT_ENTRIES> inv_sqrt_table;

// ---- inverse square root --------------------------------------------------

void inv_sqrt_table_build() {
    for (uint32_t i = 0; i < INV_SQRT_ENTRIES; ++i) {
        // i is the lowest exponent bit and the 12 leading mantissa bits: x runs over [0.5, 2).
        float x = std::bit_cast<float>((i << 11) | 0x3F000000u);
        float y = 1.0f / std::sqrt(x);
        // Round to 12 mantissa bits; keep only those, in mantissa position.
        inv_sqrt_table[i] = (std::bit_cast<uint32_t>(y) + 512u) & 0x7FF800u;
    }
    // x = 1.0 would round up to a mantissa of 0 and lose its exponent step.
    inv_sqrt_table[4096] = 0x7FF800u;
}

// The entry of x = 1.0 is never zero once built.
bool inv_sqrt_table_ready() { return inv_sqrt_table[4096] != 0; }

float inv_sqrt(float x) {
    uint32_t b = std::bit_cast<uint32_t>(x);
    // Halve the exponent and negate it around the bias; the table supplies the mantissa.
    uint32_t e = (0x5F000000u - ((b >> 1) & 0x3FC00000u)) & 0xFF800000u;
    uint32_t i = (b >> 11) & 0x1FFFu;
    return std::bit_cast<float>(e | inv_sqrt_table[i]);
}

// ---- vectors and matrices -------------------------------------------------

void vec_normalize(Vec3& v) {
    float k = 1.0f / std::sqrt(vec_dot(v, v));
    v = vec_scale(v, k);
}

Vec3 transform_point(const Vec3& p, const Matrix4& m) {
    const auto& r = m.m;
    return {p.x * r[0][0] + p.y * r[1][0] + p.z * r[2][0] + r[3][0],
            p.x * r[0][1] + p.y * r[1][1] + p.z * r[2][1] + r[3][1],
            p.x * r[0][2] + p.y * r[1][2] + p.z * r[2][2] + r[3][2]};
}

Matrix4 matrix_multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 c;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            c.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return c;
}

Matrix4 matrix_from_angles(const Vec3& angles, float s, const Vec3& t) {
    float cx = std::cos(angles.x), sx = std::sin(angles.x);
    float cy = std::cos(angles.y), sy = std::sin(angles.y);
    float cz = std::cos(angles.z), sz = std::sin(angles.z);
    Matrix4 r;
    r.m[0] = {s * (cz * cy + sz * sx * sy), s * (sz * cx), s * (sz * sx * cy - cz * sy), 0.0f};
    r.m[1] = {s * (cz * sx * sy - sz * cy), s * (cz * cx), s * (sz * sy + cz * sx * cy), 0.0f};
    r.m[2] = {s * (cx * sy), -s * sx, s * (cx * cy), 0.0f};
    r.m[3] = {t.x, t.y, t.z, 1.0f};
    return r;
}

// ---- camera ---------------------------------------------------------------

void camera_matrix(Camera& camera) {
    Vec3 f = vec_sub(camera.eye, camera.target);  // from the target back to the eye
    vec_normalize(f);
    Vec3 r = vec_cross(f, camera.up);  // up × f
    vec_normalize(r);
    Vec3 d = vec_cross(f, r);  // r × f
    vec_normalize(d);
    auto& m = camera.matrix.m;
    m[0][0] = r.x, m[0][1] = d.x, m[0][2] = f.x;
    m[1][0] = r.y, m[1][1] = d.y, m[1][2] = f.y;
    m[2][0] = r.z, m[2][1] = d.z, m[2][2] = f.z;
    m[3][0] = -vec_dot(camera.eye, r);
    m[3][1] = -vec_dot(camera.eye, d);
    m[3][2] = -vec_dot(camera.eye, f);
}

}  // namespace engine
