// Catmull-Rom paths of camera keys, and the followers that move along them.
#pragma once

#include <cstdint>
#include <span>

#include "engine/engine_state.h"

namespace engine {

// One key of a path: ten floats in this order.
struct PathKey {
    Vec3 up;
    Vec3 target;
    Vec3 eye;
    float zoom;  // focal length
};
static_assert(sizeof(PathKey) == 40, "path segments are byte offsets of 40-byte keys");

constexpr int32_t PATH_KEY_BYTES = 40;

// A path of k keys has the segments 0 .. k − 4; segment s runs from key
// s + 1 to key s + 2, shaped by keys s and s + 3.
struct PathFollower {
    float t;          // position in the segment, 0..1
    float speed;      // segment fraction per step
    int32_t segment;  // byte offset of the segment's first key (multiple of 40)
    int32_t length;   // byte size of the key array (40 × key count)
};

// Writes up, target and eye of the camera and the engine's zoom at the
// follower's position. A segment outside the keys (or fewer than 4 keys)
// leaves them unchanged.
void path_evaluate(std::span<const PathKey> keys, const PathFollower& follower, Camera& camera,
                   EngineState& state);

// Moves t by speed × step and steps to the next or previous segment, with
// wrap-around at both ends. One call moves by at most one segment.
void path_advance(PathFollower& follower, float step);

}  // namespace engine
