// Vector, matrix and camera maths, and the table-driven inverse square root.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_state.h"

namespace engine {

// 8,192 entries: the 12 leading mantissa bits of 1/√x in mantissa position
// (bits 11..22), for x over [0.5, 2) indexed by the lowest exponent bit and
// the 12 leading mantissa bits of x.
constexpr uint32_t INV_SQRT_ENTRIES = 8192;
extern std::array<uint32_t, INV_SQRT_ENTRIES> inv_sqrt_table;

void inv_sqrt_table_build();
// True once the table is built (its entries start out as zeros).
bool inv_sqrt_table_ready();

// ≈ 1/√x for x ≥ 0 (relative error below 2e-4); inv_sqrt(0) is about 1.3e19.
float inv_sqrt(float x);

inline Vec3 vec_sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 vec_add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 vec_scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

inline float vec_dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// b × a (note the order): (a.z b.y − a.y b.z, a.x b.z − a.z b.x, a.y b.x − a.x b.y).
inline Vec3 vec_cross(const Vec3& a, const Vec3& b) {
    return {a.z * b.y - a.y * b.z, a.x * b.z - a.z * b.x, a.y * b.x - a.x * b.y};
}

// v × 1/√(v · v) in place, with the exact square root.
void vec_normalize(Vec3& v);

// (p.x M[0][k] + p.y M[1][k] + p.z M[2][k] + M[3][k]) for k = 0, 1, 2.
Vec3 transform_point(const Vec3& p, const Matrix4& m);

// C = A × B, all 16 elements.
Matrix4 matrix_multiply(const Matrix4& a, const Matrix4& b);

// The object matrix: rotation by the angles (radians) about x, y and z,
// uniform scale s, translation t in row 3.
Matrix4 matrix_from_angles(const Vec3& angles, float s, const Vec3& t);

// World to camera from eye, target and up into camera.matrix. Points in
// front of the camera get negative z. Eye equal to target, or up parallel
// to eye − target, leaves the matrix undefined.
void camera_matrix(Camera& camera);

}  // namespace engine
