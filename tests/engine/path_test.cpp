// Catmull-Rom path evaluation and the follower's wrap rules.
#include "engine/path.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using engine::PathFollower;
using engine::PathKey;

// Checks how a follower moves along a looping camera path and how the camera is interpolated from
// the keys. path_advance adds speed × step to t and changes segment when t leaves 0..1;
// path_evaluate then blends the four keys from the segment on. Segments are offsets of 40 per key,
// so 93 keys end at segment 89, the last with three keys after it.
constexpr int32_t KEYS = 93;
constexpr int32_t LENGTH = KEYS * 40;

TEST(PathAdvance, ForwardFromTheLastSegmentWrapsToTheFirst) {
    // 0.9 + 0.2 = 1.1 passes the end, leaving t at 0.1; segment 90 would need a key 93, so the
    // path restarts at 0.
    PathFollower f{0.9f, 0.2f, 89 * 40, LENGTH};
    engine::path_advance(f, 1.0f);
    EXPECT_EQ(f.segment, 0);
    EXPECT_NEAR(f.t, 0.1f, 1e-6f);
}

TEST(PathAdvance, BackwardFromTheFirstSegmentWrapsToTheLast) {
    PathFollower f{0.1f, -0.2f, 0, LENGTH};
    engine::path_advance(f, 1.0f);
    EXPECT_EQ(f.segment, 89 * 40);
    EXPECT_EQ(f.segment, LENGTH - 160);
    EXPECT_NEAR(f.t, 0.9f, 1e-6f);
}

TEST(PathAdvance, StepWithinASegmentKeepsIt) {
    PathFollower f{0.25f, 0.5f, 40 * 7, LENGTH};
    engine::path_advance(f, 1.0f);
    EXPECT_EQ(f.segment, 40 * 7);
    EXPECT_EQ(f.t, 0.75f);
}

// Only going past 0 or 1 changes the segment; landing exactly on either does not.
TEST(PathAdvance, EndsOfTheSegmentStayWhereTheyAre) {
    PathFollower at_one{0.5f, 0.5f, 40, LENGTH};
    engine::path_advance(at_one, 1.0f);
    EXPECT_EQ(at_one.t, 1.0f);
    EXPECT_EQ(at_one.segment, 40);
    PathFollower at_zero{0.5f, -0.5f, 40, LENGTH};
    engine::path_advance(at_zero, 1.0f);
    EXPECT_EQ(at_zero.t, 0.0f);
    EXPECT_EQ(at_zero.segment, 40);
}

TEST(PathAdvance, ALargeStepMovesOneSegmentOnly) {
    PathFollower f{0.5f, 2.0f, 40 * 10, LENGTH};
    // 0.5 + 2 = 2.5, less one segment, is 1.5; the zero step afterwards takes off the other one.
    engine::path_advance(f, 1.0f);
    EXPECT_EQ(f.segment, 40 * 11);
    EXPECT_EQ(f.t, 1.5f);  // outside 0..1 until the next call
    engine::path_advance(f, 0.0f);
    EXPECT_EQ(f.segment, 40 * 12);
    EXPECT_EQ(f.t, 0.5f);

    PathFollower back{0.5f, -2.0f, 40 * 10, LENGTH};
    engine::path_advance(back, 1.0f);
    EXPECT_EQ(back.segment, 40 * 9);
    EXPECT_EQ(back.t, -0.5f);
}

// Target and zoom are linear in the key number k and eye.x is k², so the expected values between
// keys are known exactly.
std::vector<PathKey> ramp_keys(int n) {
    std::vector<PathKey> keys;
    for (int i = 0; i < n; ++i) {
        float k = float(i);
        keys.push_back({{0, 1, 0}, {k, 2 * k, 0}, {k * k, 0, -k}, 100.0f + 10.0f * k});
    }
    return keys;
}

TEST(PathEvaluate, PassesThroughTheMiddleKeys) {
    auto keys = ramp_keys(6);
    engine::Camera cam{};
    engine::EngineState state;
    // Segment 2 is the last that six keys allow: it uses keys 2 to 5 and runs from key 3 to key 4.
    PathFollower f{0.0f, 0.0f, 2 * 40, 6 * 40};
    engine::path_evaluate(keys, f, cam, state);
    EXPECT_FLOAT_EQ(cam.target.x, 3.0f);  // key s + 1
    EXPECT_FLOAT_EQ(cam.eye.x, 9.0f);
    EXPECT_FLOAT_EQ(state.zoom, 130.0f);
    f.t = 1.0f;
    engine::path_evaluate(keys, f, cam, state);
    EXPECT_FLOAT_EQ(cam.target.y, 8.0f);  // key s + 2
    EXPECT_FLOAT_EQ(cam.eye.x, 16.0f);
    EXPECT_FLOAT_EQ(cam.eye.z, -4.0f);
    EXPECT_FLOAT_EQ(state.zoom, 140.0f);
    EXPECT_FLOAT_EQ(cam.up.y, 1.0f);
}

TEST(PathEvaluate, FollowsALineAndAParabolaExactly) {
    // Catmull-Rom reproduces quadratics: eye.x = k² at k = 3.5.
    auto keys = ramp_keys(6);
    engine::Camera cam{};
    engine::EngineState state;
    PathFollower f{0.5f, 0.0f, 2 * 40, 6 * 40};
    engine::path_evaluate(keys, f, cam, state);
    EXPECT_FLOAT_EQ(cam.target.x, 3.5f);
    // A straight blend of 9 and 16 would give 12.5, so 12.25 proves the curve.
    EXPECT_FLOAT_EQ(cam.eye.x, 12.25f);
    EXPECT_FLOAT_EQ(state.zoom, 135.0f);
}

TEST(PathEvaluate, SegmentOutsideTheKeysChangesNothing) {
    auto keys = ramp_keys(6);
    engine::Camera cam{};
    cam.eye = {7, 7, 7};
    engine::EngineState state;
    state.zoom = 256.0f;
    // In turn: a segment needing a key 6 that does not exist, one before the start, and one not on
    // a key boundary.
    for (int32_t segment : {3 * 40, -40, 41}) {
        PathFollower f{0.5f, 0.0f, segment, 6 * 40};
        engine::path_evaluate(keys, f, cam, state);
        EXPECT_EQ(cam.eye.x, 7.0f) << segment;
        EXPECT_EQ(state.zoom, 256.0f) << segment;
    }
}

}  // namespace
