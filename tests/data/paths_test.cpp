// The camera and flare paths: their keys, and the rules the camera's spline
// keeps between its keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data/embedded.h"
#include "engine/path.h"
#include "tests/data/scene_bytes.h"

namespace {

// Copies the bytes into real keys, because a byte span need not be aligned for floats. A key is 40
// bytes, so 3720 bytes give 93 keys.
std::vector<engine::PathKey> keys(std::span<const uint8_t> bytes) {
    std::vector<engine::PathKey> k(bytes.size() / sizeof(engine::PathKey));
    std::memcpy(k.data(), bytes.data(), k.size() * sizeof(engine::PathKey));
    return k;
}

float length(engine::Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
engine::Vec3 sub(engine::Vec3 a, engine::Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Compares bits, which is stricter than comparing floats: 0.0 and -0.0 would count as different.
bool same(const engine::PathKey& a, const engine::PathKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The wobble object's position: the centre of its bounding box.
engine::Vec3 core_position() {
    size_t end = 0;
    auto s = world_test::read_block(data::SCENE_0, end);
    const auto& pts = s.at(53).points;
    // Start values beyond any coordinate in the scene, so the first point replaces them all.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const auto& p : pts) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    return {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
}

TEST(CameraPath, KeysOfTheStartAndTheEnd) {
    ASSERT_EQ(data::camera_path.size(), 3720u);
    auto k = keys(data::camera_path);
    ASSERT_EQ(k.size(), 93u);
    const float given[10] = {0.030f,  -0.029f,  -0.999f,   656.707f, -910.028f,
                             -1.054f, 656.317f, -909.108f, -1.092f,  366.0f};
    // The ten floats fill one whole key of 40 bytes, so this single comparison covers all its
    // fields. The decimals must round to exactly the stored floats.
    EXPECT_EQ(std::memcmp(&k[0], given, sizeof given), 0);
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(same(k[i], k[0])) << "key " << i;
    // The path ends on the key it starts with, so the loop closes without a jump.
    EXPECT_TRUE(same(k[91], k[0]));
    EXPECT_TRUE(same(k[92], k[0]));
}

TEST(CameraPath, RangesAndFocalLengths) {
    auto k = keys(data::camera_path);
    float fmin = 1e9f, fmax = 0;
    for (size_t i = 0; i < k.size(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        EXPECT_GE(k[i].eye.x, -17.5f);
        EXPECT_LE(k[i].eye.x, 735.8f);
        EXPECT_GE(k[i].eye.y, -969.6f);
        EXPECT_LE(k[i].eye.y, 1313.2f);
        EXPECT_GE(k[i].eye.z, -199.0f);
        EXPECT_LE(k[i].eye.z, 909.4f);
        // The target is a point one unit ahead of the eye, so it gives only a direction. The
        // tolerance leaves room for coordinates rounded to three decimals.
        EXPECT_NEAR(length(sub(k[i].target, k[i].eye)), 1.0f, 1e-3f);
        EXPECT_NEAR(length(k[i].up), 1.0f, 1e-3f);
        fmin = std::min(fmin, k[i].zoom);
        fmax = std::max(fmax, k[i].zoom);
    }
    // Exact comparison works because whole numbers of this size have exact float values.
    EXPECT_EQ(fmin, 42.0f);
    EXPECT_EQ(fmax, 366.0f);
    const std::pair<int, float> fixed[] = {{6, 256}, {8, 216}, {30, 122}, {60, 62}, {90, 166}};
    for (auto [key, focal] : fixed) EXPECT_EQ(k[key].zoom, focal) << "key " << key;
}

TEST(CameraPath, SampledRulesHoldBetweenTheKeys) {
    // Eye and target are separate splines: a sharp turn between keys could
    // bring them together or turn the view onto the up vector, and the focal
    // length can undershoot between a long and a short lens.
    auto k = keys(data::camera_path);
    engine::EngineState state{};
    // The last field is the length of the path in bytes, 93 * 40 = 3720, not a count of keys.
    engine::PathFollower f{0, 0, 0, int32_t(k.size() * sizeof(engine::PathKey))};
    float min_apart = 1e9f, min_zoom = 1e9f, max_cos = 0;
    // A segment needs the keys s to s + 3, so 93 keys give the segments 0..89.
    for (int s = 0; s + 3 < int(k.size()); ++s) {
        for (int i = 0; i <= 64; ++i) {
            // The segment is a byte offset too: segment 2 is at 80.
            f.segment = s * 40;
            f.t = i / 64.0f;
            engine::Camera c{};
            // The evaluation fills the camera, but the focal length goes to state.zoom, which is
            // why a state is passed along.
            engine::path_evaluate(k, f, c, state);
            engine::Vec3 view = sub(c.target, c.eye);
            float apart = length(view), up = length(c.up);
            min_apart = std::min(min_apart, apart);
            min_zoom = std::min(min_zoom, state.zoom);
            // Interpolated vectors are not of unit length, so the product is divided by both
            // lengths. The absolute value treats looking along the up vector and against it alike.
            float cosine = std::abs(view.x * c.up.x + view.y * c.up.y + view.z * c.up.z) / (apart * up);
            max_cos = std::max(max_cos, cosine);
        }
    }
    EXPECT_GE(min_apart, 0.5f);
    EXPECT_GE(min_zoom, 30.0f);
    EXPECT_LT(max_cos, 0.7f);  // the up vector stays more than 45 degrees off the view
}

TEST(FlarePath, KeysCloseTheLoopAroundTheCore) {
    ASSERT_EQ(data::flare_path.size(), 1000u);
    auto k = keys(data::flare_path);
    ASSERT_EQ(k.size(), 25u);
    EXPECT_EQ(k[0].eye.x, 53.260f);
    EXPECT_EQ(k[0].eye.y, 1085.935f);
    EXPECT_EQ(k[0].eye.z, 775.718f);
    EXPECT_TRUE(same(k[22], k[0]));
    // The tail repeats keys 0, 1 and 0 again.
    EXPECT_TRUE(same(k[23], k[1]));
    EXPECT_TRUE(same(k[24], k[0]));
    engine::Vec3 core = core_position();
    for (size_t i = 0; i < k.size(); ++i) {
        // Keeps each key within a band of distances from the wobble object. Only the keys are
        // measured, not the curve between them.
        float d = length(sub(k[i].eye, core));
        EXPECT_GE(d, 72.9f) << "key " << i;
        EXPECT_LE(d, 242.2f) << "key " << i;
        EXPECT_NEAR(length(sub(k[i].target, k[i].eye)), 1.0f, 1e-3f);
        EXPECT_NEAR(length(k[i].up), 1.0f, 1e-3f);
    }
}

TEST(CameraPath, TheEyeIsNeverInsideASolid) {
    // The closed blocks (pillars, beams, crates, plinths) and the core: the
    // eye, sampled along every segment, is outside each (a point is inside a
    // closed convex mesh when it lies behind all its face planes).
    size_t end = 0;
    auto s = world_test::read_block(data::SCENE_0, end);
    auto k = keys(data::camera_path);
    engine::EngineState state{};
    engine::PathFollower f{0, 0, 0, int32_t(k.size() * sizeof(engine::PathKey))};
    std::vector<size_t> solids;
    // The 36 boxes of scene 0's second group; object 53, the core, is added below.
    for (size_t i = 7; i < 43; ++i) solids.push_back(i);
    solids.push_back(53);
    for (int seg = 0; seg + 3 < int(k.size()); ++seg) {
        // Stops short of t = 1, since that point is the start of the next segment.
        for (int i = 0; i < 16; ++i) {
            f.segment = seg * 40;
            f.t = i / 16.0f;
            engine::Camera c{};
            engine::path_evaluate(k, f, c, state);
            for (size_t o : solids) {
                const auto& m = s[o];
                bool inside = true;
                for (const auto& tri : m.faces) {
                    auto a = m.points[tri[0]], b = m.points[tri[1]], cc = m.points[tri[2]];
                    float ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
                    float vx = cc[0] - a[0], vy = cc[1] - a[1], vz = cc[2] - a[2];
                    // The cross product of two edges, which points outward on a face wound
                    // anticlockwise seen from outside.
                    float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
                    // Only the sign matters, as the normal is not scaled to unit length. For a
                    // face in the plane x = 10 with normal (1, 0, 0), an eye at x = 12 gives 2 and
                    // is in front.
                    float side = nx * (c.eye.x - a[0]) + ny * (c.eye.y - a[1]) + nz * (c.eye.z - a[2]);
                    // Being in front of a single face proves the eye outside, so the remaining
                    // faces can be skipped. An eye exactly on a plane counts as behind it.
                    if (side > 0) {
                        inside = false;
                        break;
                    }
                }
                ASSERT_FALSE(inside) << "segment " << seg << " step " << i << " inside object " << o;
            }
        }
    }
}

}  // namespace
