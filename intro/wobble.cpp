// The object wobble and its rest positions.
#include "intro/wobble.h"

#include <cmath>

#include "intro/timeline_state.h"
#include "platform/memory.h"

namespace intro {

// Bends one object each frame, starting from a saved copy of its rest shape. Because
// apply_object_wobble computes from the records and not from the last frame's vertices, the
// displacement never builds up. The fill must therefore run before the first wobble.
WobbleRestTable WobbleRest;

bool fill_wobble_rest(const engine::EngineState& state) {
    WobbleRest = {};
    if (WOBBLE_OBJECT >= state.object_count) return true;
    const engine::SceneObject& object = state.objects[WOBBLE_OBJECT];
    platform::HighBlock block =
        platform::alloc_high(object.vertex_count * uint32_t(sizeof(WobbleRestRecord)));
    if (block.failed) return false;
    WobbleRest.records = reinterpret_cast<WobbleRestRecord*>(block.address);
    for (uint32_t i = 0; i < object.vertex_count; ++i) {
        WobbleRest.records[i] = {object.vertices[i].position, object.vertices[i].normal};
    }
    // Set last, so a failed allocation leaves 0 and apply_object_wobble does nothing.
    WobbleRest.count = object.vertex_count;
    return true;
}

void apply_object_wobble(engine::EngineState& state) {
    if (WobbleRest.count == 0 || WOBBLE_OBJECT >= state.object_count) return;
    engine::SceneObject& object = state.objects[WOBBLE_OBJECT];
    const float phase = timeline_state.wobble_phase;
    for (uint32_t i = 0; i < WobbleRest.count && i < object.vertex_count; ++i) {
        const engine::Vec3 p = WobbleRest.records[i].position, n = WobbleRest.records[i].normal;
        const float r2 = p.x * p.x + p.y * p.y + p.z * p.z;
        // WOBBLE_SOFT keeps the divisor above zero: at r2 = 0 and phase 0, s is about 121.97,
        // while at r2 = 100 it stays within 2.79.
        const float s = std::cos(r2 * WOBBLE_K + phase) / (WOBBLE_SOFT + r2) * WOBBLE_GAIN;
        object.vertices[i].position = {p.x + s * n.x, p.y + s * n.y, p.z + s * n.z};
    }
}

}  // namespace intro
