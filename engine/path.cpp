// Catmull-Rom paths: evaluation at a follower's position, and advancing it.
#include "engine/path.h"

#include <array>
#include <bit>
#include <cmath>

namespace engine {

void path_evaluate(std::span<const PathKey> keys, const PathFollower& follower, Camera& camera,
                   EngineState& state) {
    if (follower.segment < 0 || follower.segment % PATH_KEY_BYTES != 0) return;
    size_t s = size_t(follower.segment / PATH_KEY_BYTES);
    // The size is tested first because size() − 4 would wrap around for fewer than four keys.
    if (keys.size() < 4 || s > keys.size() - 4) return;

    using Values = std::array<float, 10>;
    const Values p0 = std::bit_cast<Values>(keys[s]);
    const Values p1 = std::bit_cast<Values>(keys[s + 1]);
    const Values p2 = std::bit_cast<Values>(keys[s + 2]);
    const Values p3 = std::bit_cast<Values>(keys[s + 3]);
    const float t = follower.t;
    const float t2 = t * t;
    const float t3 = t2 * t;
    Values out;
    for (size_t j = 0; j < out.size(); ++j) {
        // The curve passes through p1 at t = 0 and p2 at t = 1, with slopes (p2 − p0) / 2 and (p3
        // − p1) / 2. Values 0, 0, 8, 8 give c0..c3 = 0, 4, 12, −8, and so 4 at t = 0.5.
        float c0 = p1[j];
        float c1 = (p2[j] - p0[j]) / 2.0f;
        float c2 = 3.0f * (p2[j] - p1[j]) - 2.0f * c1 - (p3[j] - p1[j]) / 2.0f;
        float c3 = p2[j] - c2 - c1 - c0;
        out[j] = c3 * t3 + c2 * t2 + c1 * t + c0;
    }
    const PathKey k = std::bit_cast<PathKey>(out);
    camera.up = k.up;
    camera.target = k.target;
    camera.eye = k.eye;
    state.zoom = k.zoom;
}

void path_advance(PathFollower& follower, float step) {
    float t = follower.t + follower.speed * step;
    // Sign tests, so that t = 0 and t = 1 stay where they are.
    if (std::signbit(t)) {
        t = t + 1.0f;
        follower.segment -= PATH_KEY_BYTES;
        // Wraps to the last segment, which still has four keys: with ten keys, length is 400 and
        // the offset becomes 240.
        if (follower.segment < 0) follower.segment = follower.length - 4 * PATH_KEY_BYTES;
    }
    if (std::signbit(1.0f - t)) {
        t = t - 1.0f;
        follower.segment += PATH_KEY_BYTES;
        // For the same ten keys, stepping on from 240 gives 280 = 400 − 120, which wraps to 0.
        if (follower.segment >= follower.length - 3 * PATH_KEY_BYTES) follower.segment = 0;
    }
    follower.t = t;
}

}  // namespace engine
