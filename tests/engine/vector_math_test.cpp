// The inverse square root, vector products, matrices and the camera.
#include "engine/vector_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using engine::Vec3;

// Fixture for the tests that go through inv_sqrt_table: SetUp fills the table before each of them.
// The tests written with plain TEST below run without that step.
class VectorMath : public ::testing::Test {
protected:
    void SetUp() override { engine::inv_sqrt_table_build(); }
};

TEST_F(VectorMath, InvSqrtOfKnownValues) {
    struct Case {
        float x, expected, tolerance;
    };
    const Case cases[] = {
        {3969.0f, 0.0158730f, 5e-7f},  // 1/63
        {1.0f, 0.99988f, 5e-6f},       // entry 4096 is the largest mantissa, not 1.0
        {4.0f, 0.49994f, 5e-6f},
    };
    // Entry 4096 holds the mantissa 0x7FF800, that is 1.999756; halved it gives 0.999878, hence
    // 0.99988 for an input of 1 and half of that for 4.
    for (const Case& c : cases) EXPECT_NEAR(engine::inv_sqrt(c.x), c.expected, c.tolerance) << c.x;
    float at_zero = engine::inv_sqrt(0.0f);
    EXPECT_TRUE(std::isfinite(at_zero));
    EXPECT_NEAR(at_zero, 1.3e19f, 0.05e19f);
}

TEST_F(VectorMath, InvSqrtRelativeErrorStaysBelowLimit) {
    // Multiplying by 1.0137 spaces the samples evenly on a logarithmic scale, about 2,200 of them
    // over 13 decades.
    for (float x = 1e-6f; x < 1e7f; x *= 1.0137f) {
        float exact = 1.0f / std::sqrt(x);
        EXPECT_LT(std::fabs(engine::inv_sqrt(x) - exact) / exact, 2e-4f) << x;
    }
}

TEST_F(VectorMath, NormalOfLength63ComesOutNear63) {
    // The squared length is 1600 + 400 + 1849 = 3849, so n is about 62.04 long and s comes to
    // about 1.0155.
    Vec3 n = {40.0f, -20.0f, 43.0f};
    float s = 63.0f * engine::inv_sqrt(engine::vec_dot(n, n));
    Vec3 scaled = engine::vec_scale(n, s);
    EXPECT_NEAR(std::sqrt(engine::vec_dot(scaled, scaled)), 63.0f, 0.02f);
}

TEST_F(VectorMath, TableIsBuiltInSinglePrecision) {
    EXPECT_EQ(engine::inv_sqrt_table[5623], 0x5A8000u);
    // The same entry through double rounds the other way.
    float x = std::bit_cast<float>((5623u << 11) | 0x3F000000u);
    float y = float(1.0 / std::sqrt(double(x)));
    // Adding 512 before masking off the low 11 bits reaches 0x5A8000 only from 0x5A7E00 up; this
    // entry lies so close to that edge that the precision of the root decides it.
    EXPECT_NE((std::bit_cast<uint32_t>(y) + 512u) & 0x7FF800u, 0x5A8000u);
    EXPECT_EQ(engine::inv_sqrt_table[4096], 0x7FF800u);
    for (uint32_t e : engine::inv_sqrt_table) EXPECT_EQ(e & ~0x7FF800u, 0u);
}

TEST(VectorOps, CrossTakesItsOperandsReversed) {
    // The usual x × y is +z; the −1 shows that the function returns b × a, so swapping the
    // arguments flips the normal.
    Vec3 c = engine::vec_cross({1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, -1.0f);
}

TEST(VectorOps, NormalizeUsesTheExactRoot) {
    Vec3 v = {3, 0, 4};
    engine::vec_normalize(v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
}

TEST(Matrices, ZeroAnglesGiveIdentityPlusTranslation) {
    engine::Matrix4 m = engine::matrix_from_angles({0, 0, 0}, 1.0f, {5, -6, 7});
    for (int i = 0; i < 3; ++i) {
        // Column 3 of the first three rows must be 0 as well; the translation sits in row 3, as
        // points are row vectors.
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f) << i << j;
    }
    EXPECT_EQ(m.m[3][0], 5.0f);
    EXPECT_EQ(m.m[3][1], -6.0f);
    EXPECT_EQ(m.m[3][2], 7.0f);
    Vec3 p = engine::transform_point({1, 2, 3}, m);
    EXPECT_EQ(p.x, 6.0f);
    EXPECT_EQ(p.y, -4.0f);
    EXPECT_EQ(p.z, 10.0f);
}

TEST(Matrices, RotationAboutYTurnsXTowardMinusZ) {
    // Row 0 is the image of the x axis: (cy, 0, −sy) for a turn about y.
    engine::Matrix4 m = engine::matrix_from_angles({0, float(M_PI / 2), 0}, 2.0f, {0, 0, 0});
    Vec3 p = engine::transform_point({1, 0, 0}, m);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.z, -2.0f, 1e-6f);
}

TEST(Matrices, ProductAppliesTheLeftMatrixFirst) {
    engine::Matrix4 a = engine::matrix_from_angles({0, 0, 0}, 2.0f, {1, 0, 0});
    engine::Matrix4 b = engine::matrix_from_angles({0, 0, 0}, 1.0f, {0, 10, 0});
    // a gives (3, 2, 2), then b adds 10 to y. In the other order y would be 22, while x and z
    // would be the same.
    Vec3 p = engine::transform_point({1, 1, 1}, engine::matrix_multiply(a, b));
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 12.0f);
    EXPECT_EQ(p.z, 2.0f);
}

TEST(CameraMatrix, LookingDownMinusZ) {
    engine::Camera cam{};
    cam.eye = {0, 0, 0};
    cam.target = {0, 0, -1};
    cam.up = {0, 1, 0};
    engine::camera_matrix(cam);
    const auto& m = cam.matrix.m;
    // Columns r, d, f.
    EXPECT_EQ(m[0][0], 1.0f);
    EXPECT_EQ(m[1][0], 0.0f);
    EXPECT_EQ(m[1][1], -1.0f);
    EXPECT_EQ(m[2][2], 1.0f);
    // y changes sign because the second column points down, and a point ahead of the camera keeps
    // a negative z.
    Vec3 p = engine::transform_point({1, 2, -5}, cam.matrix);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, -2.0f);
    EXPECT_FLOAT_EQ(p.z, -5.0f);
}

TEST(CameraMatrix, TranslationMovesTheEyeToTheOrigin) {
    engine::Camera cam{};
    cam.eye = {10, 20, 30};
    cam.target = {10, 20, 0};
    cam.up = {0, 1, 0};
    engine::camera_matrix(cam);
    Vec3 eye = engine::transform_point(cam.eye, cam.matrix);
    EXPECT_NEAR(eye.x, 0.0f, 1e-5f);
    EXPECT_NEAR(eye.y, 0.0f, 1e-5f);
    EXPECT_NEAR(eye.z, 0.0f, 1e-5f);
    Vec3 t = engine::transform_point(cam.target, cam.matrix);
    EXPECT_NEAR(t.z, -30.0f, 1e-4f);
}

}  // namespace
