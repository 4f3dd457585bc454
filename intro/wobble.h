// The object wobble: every vertex of WOBBLE_OBJECT pushed along its rest
// normal by a radial wave that travels as wobble_phase changes.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace intro {

// The last object of the first scene.
constexpr uint32_t WOBBLE_OBJECT = 53;

// Wave constants: wave number per squared unit, softening of the fall-off,
// gain in units per squared unit.
constexpr float WOBBLE_K = 0.8135f;
constexpr float WOBBLE_SOFT = 2.341f;
constexpr float WOBBLE_GAIN = 285.53f;

// One vertex at rest: its position in object space as the loader left it and
// its rest normal (the mean of the adjacent face normals, not normalised).
struct WobbleRestRecord {
    engine::Vec3 position;
    engine::Vec3 normal;
};
static_assert(sizeof(WobbleRestRecord) == 24);

struct WobbleRestTable {
    WobbleRestRecord* records = nullptr;
    uint32_t count = 0;  // WOBBLE_OBJECT's vertices, 0 before the fill
};
extern WobbleRestTable WobbleRest;

// Takes the table from the extended pool and fills it from WOBBLE_OBJECT's
// vertices, once, after both scenes are loaded. An engine without that
// object leaves the table empty. False when the pool cannot give the memory.
bool fill_wobble_rest(const engine::EngineState& state);

// Per frame, before rendering: each vertex becomes P + s × N with
// s = cos(|P|² × K + wobble_phase) ÷ (SOFT + |P|²) × GAIN.
void apply_object_wobble(engine::EngineState& state);

}  // namespace intro
